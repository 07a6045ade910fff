#include "orvim/downloads.hpp"

#include "framework/answer.hpp"
#include "orvim/managed_slot.hpp"
#include "orvim/chunk_base64.hpp"
#include "orvim/installer_name.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace halvi::orvim {

namespace fs = std::filesystem;

std::expected<std::string, std::string> begin_download(DownloadSlot& slot, const fs::path& temp,
                                                       const char* folder_name, const std::string& filename,
                                                       std::uint64_t total) {
  auto name = sanitize_installer_name(filename);
  if (!name) return std::unexpected(name.error());
  auto folder = platform::prepare_private_folder(temp, folder_name);
  if (!folder) return std::unexpected(folder.error());
  fs::path file = *folder / platform::path_from_utf8(*name);
  if (auto created = platform::create_empty_file(file); !created) return std::unexpected(created.error());
  auto state = slot.lock();
  if (!state) return std::unexpected(state.error());
  // A download taken over here leaves its file behind.
  (*state)->path = file;
  (*state)->total = total;
  (*state)->received = 0;
  return platform::path_text(file);
}

std::expected<std::uint64_t, std::string> append_chunk(DownloadSlot& slot, std::string_view data,
                                                       const ProgressSink& on_progress) {
  auto bytes = decode_chunk_base64(data);
  if (!bytes) return std::unexpected(bytes.error());
  UpdateProgress progress;
  {
    auto state = slot.lock();
    if (!state) return std::unexpected(state.error());
    if (!(*state)->path) return std::unexpected(no_download_in_progress);
    // The lock spans open, write and count, so one chunk is one step against the install task.
    if (auto written = platform::append_to_file(*(*state)->path, *bytes); !written) return std::unexpected(written.error());
    (*state)->received += bytes->size();
    progress = make_update_progress((*state)->received, (*state)->total);
  }
  if (on_progress) on_progress(progress);
  return progress.received;
}

std::expected<void, std::string> cancel_download(DownloadSlot& slot) {
  auto state = slot.lock();
  if (!state) return std::unexpected(state.error());
  if (auto path = std::exchange((*state)->path, std::nullopt)) platform::delete_file(*path);
  (*state)->total = 0;
  (*state)->received = 0;
  return {};
}

namespace {

template <class Slot>
void begin_command(framework::Invocation& inv, const char* folder_name) {
  framework::answer(inv.reply, [&]() -> std::expected<std::string, std::string> {
    auto slot = managed_slot<Slot>(inv);
    if (!slot) return std::unexpected(slot.error());
    auto filename = framework::arg_text(inv, "filename");
    if (!filename) return std::unexpected(filename.error());
    auto total = framework::arg_opt_count(inv, "total");
    if (!total) return std::unexpected(total.error());
    return begin_download(**slot, platform::temp_dir(), folder_name, *filename, total->value_or(0));
  });
}

template <class Slot>
void chunk_command(framework::Invocation& inv, const ProgressSink& on_progress) {
  framework::answer(inv.reply, [&]() -> std::expected<std::uint64_t, std::string> {
    auto slot = managed_slot<Slot>(inv);
    if (!slot) return std::unexpected(slot.error());
    auto data = framework::arg_text(inv, "data");
    if (!data) return std::unexpected(data.error());
    return append_chunk(**slot, *data, on_progress);
  });
}

}  // namespace

void halvi_update_begin(framework::Invocation& inv) { begin_command<UpdateSlot>(inv, update_folder_name); }
void halvi_orvim_begin(framework::Invocation& inv) { begin_command<OrvimSlot>(inv, orvim_folder_name); }

void halvi_update_chunk(framework::Invocation& inv) {
  framework::App* app = inv.app;
  chunk_command<UpdateSlot>(inv, [app](const UpdateProgress& progress) {
    try {
      emit_update_progress(*app, progress);
    } catch (...) {
      // A failure to send the event does not fail the chunk.
    }
  });
}

void halvi_orvim_chunk(framework::Invocation& inv) { chunk_command<OrvimSlot>(inv, {}); }

void halvi_orvim_cancel(framework::Invocation& inv) {
  framework::answer(inv.reply, [&]() -> std::expected<void, std::string> {
    auto slot = managed_slot<OrvimSlot>(inv);
    if (!slot) return std::unexpected(slot.error());
    return cancel_download(**slot);
  });
}

}  // namespace halvi::orvim
