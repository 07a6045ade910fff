// The catalogue's installed programs: a hidden PowerShell query over the three Uninstall
// registry keys, its printed JSON parsed, and a missing install folder filled in from the icon.
#pragma once
#include <string_view>

#include "framework/invocation.hpp"

namespace halvi::orvim {

// The query, passed to PowerShell as one argument.
extern const std::string_view installed_programs_query;

// The entry with "location" filled in from "icon" when it is missing or empty.
framework::Json installed_program_folder(framework::Json entry);

// The query's standard output turned into the answer: always an array, empty when the output
// is not a JSON array or object.
framework::Json parse_installed_programs(std::string_view output);

// Runs the query and answers the array; never fails. Blocking.
framework::Json list_installed_programs_task();

// Command entry point: the body of a task (needs only the reply); the query runs on the
// blocking pool, which answers.
void halvi_orvim_installed(framework::Invocation& inv);

}  // namespace halvi::orvim
