// The fuzz drivers' common part. Each driver (one program per parser of outside input) defines
// the three functions below; the common main feeds check() with inputs mutated from the seeds
// for a number of seconds, from a fixed random seed so that a run can be repeated, and stops
// the program at the first broken property, with the input written to a file.
//
// Built with ASan and UBSan (the preset asan), so that a memory fault or undefined behaviour is
// a finding too. libFuzzer would need clang, and Debian's clang 14 cannot compile this C++23
// code with the GNU C++ library 12: the mutations here are random, not coverage-guided.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvi::fuzz {

// Inputs to start from: the cases of the unit tests, valid and invalid.
std::vector<std::string> seeds();
// Pieces of the input language that random bytes rarely make (quotes, keywords, escapes).
std::vector<std::string> tokens();
// Runs the parser on one input and checks its properties with require().
void check(std::string_view input);

// Ends the run with a finding when ok is false: the property is printed with the input.
void require(bool ok, std::string_view property);

}  // namespace halvi::fuzz
