// The begin, chunk and cancel commands of the two download slots. The page fetches the file
// itself and hands it over in base64 chunks; each chunk is appended to a file in the slot's
// download folder.
//
// Threads: the commands are answered at once on the event-loop thread; the inner functions are
// safe on any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "framework/invocation.hpp"
#include "orvim/download_slot.hpp"
#include "orvim/update_progress.hpp"

namespace halvi::orvim {

// The two download folders, each directly inside the temp folder.
inline constexpr const char* update_folder_name = "halvi-update";
inline constexpr const char* orvim_folder_name = "halvi-orvim";

// Cleans the name, creates `temp`/`folder_name`/<name> empty and points the slot at it
// (total as announced, received 0). Answers the file's path as text.
std::expected<std::string, std::string> begin_download(DownloadSlot& slot, const std::filesystem::path& temp,
                                                       const char* folder_name, const std::string& filename,
                                                       std::uint64_t total);

// Called after a successful chunk with the slot's counts, once the lock is released.
using ProgressSink = std::function<void(const UpdateProgress&)>;

// Decodes the base64 data and appends it to the slot's file. Answers received.
std::expected<std::uint64_t, std::string> append_chunk(DownloadSlot& slot, std::string_view data,
                                                       const ProgressSink& on_progress = {});

// Forgets the slot's download and deletes its file.
std::expected<void, std::string> cancel_download(DownloadSlot& slot);

// Command entry points.
void halvi_update_begin(framework::Invocation& inv);
void halvi_update_chunk(framework::Invocation& inv);
void halvi_orvim_begin(framework::Invocation& inv);
void halvi_orvim_chunk(framework::Invocation& inv);
void halvi_orvim_cancel(framework::Invocation& inv);

}  // namespace halvi::orvim
