// The installer file name that the page gives for a catalogue download.
#include <filesystem>

#include "fuzz.hpp"
#include "orvim/installer_name.hpp"

namespace halvi::fuzz {

std::vector<std::string> seeds() {
  // Besides plain names, the seeds hold climbing paths, both kinds of slash, leading and trailing
  // dots, a device name and an empty name.
  return {"Setup.exe", "halvi orvim 1.2.msi", "../../etc/passwd.deb", "C:\\Users\\x\\..\\evil.exe", "..exe",
          ".hidden.AppImage", "a/b\\c.EXE", "name.exe.", "CON.exe", "\xC3\xA9t\xC3\xA9.msi", "", "."};
}

std::vector<std::string> tokens() { return {"/", "\\", "..", ".", ".exe", ".msi", ".appimage", ".deb", ":", "\0"}; }

void check(std::string_view input) {
  auto name = orvim::sanitize_installer_name(input);
  // A refusal is a valid answer; the rules below bind accepted names.
  if (!name) return;
  require(!name->empty() && name->size() <= 128, "a name has 1 to 128 bytes");
  // The length 4 is passed because the set ends in a NUL, which would otherwise be cut off.
  require(name->find_first_of(std::string("/\\:\0", 4)) == std::string::npos, "a name holds no path separator");
  require(*name != "." && *name != ".." && name->front() != '.', "a name is no dot name and hides nothing");
  const std::filesystem::path folder = "/downloads/slot";
  // Worked out on the text alone, without a disk: a name of .. would give /downloads/, whose
  // parent is not the slot.
  const auto inside = (folder / *name).lexically_normal();
  require(inside.parent_path() == folder, "a name never escapes its folder");
  auto again = orvim::sanitize_installer_name(*name);
  require(again && *again == *name, "a clean name stays as it is");
}

}  // namespace halvi::fuzz
