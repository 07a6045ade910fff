// How deeply a JSON value nests, found without recursion (the value may be deep).
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace halvi::fuzz {

template <class BasicJson>
std::size_t json_depth(const BasicJson& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const BasicJson*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *v) todo.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace halvi::fuzz
