// The credential manager store on Wine's real credential manager: the entry's binding
// properties, the secret byte for byte as UTF-16LE, replacement, deletion, the size rule, and
// stored secrets that are no UTF-16 text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/credential_store.hpp"
#include "support.hpp"

#include <wincred.h>  // needs windows.h first

namespace halvi::platform {
namespace {

std::string unique_service(const char* name) {
  return std::string("test.") + name + "." + std::to_string(::GetCurrentProcessId());
}

struct RawEntry {
  std::vector<unsigned char> blob;
  DWORD type = 0, persist = 0;
  std::wstring user;
};

std::optional<RawEntry> read_raw(const std::wstring& target) {
  PCREDENTIALW c = nullptr;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &c)) return std::nullopt;
  RawEntry e{{c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize}, c->Type, c->Persist,
             c->UserName ? c->UserName : L""};
  ::CredFree(c);
  return e;
}

void write_raw(const std::wstring& target, std::vector<unsigned char> blob) {
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = const_cast<wchar_t*>(target.c_str());
  c.UserName = const_cast<wchar_t*>(L"shared");
  c.Persist = CRED_PERSIST_ENTERPRISE;
  c.CredentialBlobSize = static_cast<DWORD>(blob.size());
  c.CredentialBlob = blob.data();
  ASSERT_TRUE(::CredWriteW(&c, 0)) << ::GetLastError();
}

// The secret, none for no entry, or the error marked as such.
std::optional<std::string> secret_of(CredentialStore& store, const std::string& service) {
  auto r = store.read(service, "shared");
  if (!r) return "error: " + r.error();
  return *r;
}

std::vector<unsigned char> utf16le(const std::wstring& w) {
  std::vector<unsigned char> out;
  for (wchar_t c : w) {
    out.push_back(static_cast<unsigned char>(c & 0xFF));
    out.push_back(static_cast<unsigned char>(c >> 8));
  }
  return out;
}

TEST(WindowsCredentialStore, WriteReadReplaceDelete) {
  auto store = make_system_credential_store();
  const std::string service = unique_service("cycle");
  const std::wstring target = L"shared." + windows::to_wide(service).value();
  const std::string first =
      R"({"v":1,"user_id":"u-1","refresh_token":"abcdefghijklmnop","updated_at":1700000000000})";
  const std::string second = "ünï 路径 \xF0\x9F\x98\x80";

  ASSERT_EQ(secret_of(*store, service), std::optional<std::string>());
  ASSERT_TRUE(store->write(service, "shared", first));
  auto raw = read_raw(target);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->blob, utf16le(windows::to_wide(first).value()));  // no terminator
  EXPECT_EQ(raw->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(raw->persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(raw->user, L"shared");
  EXPECT_EQ(secret_of(*store, service), first);

  ASSERT_TRUE(store->write(service, "shared", second));  // replaces the whole secret
  EXPECT_EQ(read_raw(target)->blob, utf16le(windows::to_wide(second).value()));
  EXPECT_EQ(secret_of(*store, service), second);

  EXPECT_EQ(store->remove(service, "shared"), true);
  EXPECT_FALSE(read_raw(target));
  EXPECT_EQ(store->remove(service, "shared"), false);  // no entry: not an error
  EXPECT_EQ(secret_of(*store, service), std::optional<std::string>());
}

TEST(WindowsCredentialStore, SizeRuleIn16BitUnits) {
  auto store = make_system_credential_store();
  const std::string service = unique_service("size");
  struct Case {
    std::string secret;
    bool stored;
  };
  std::string emoji;
  for (int i = 0; i < 640; ++i) emoji += "\xF0\x9F\x98\x80";  // 2 units each
  const std::vector<Case> cases = {
      {std::string(1280, 'a'), true},
      {std::string(1281, 'a'), false},
      {emoji, true},
      {emoji + "a", false},
      {"", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store->write(service, "shared", "before"));
    auto written = store->write(service, "shared", c.secret);
    EXPECT_EQ(written.has_value(), c.stored) << c.secret.size();
    if (!c.stored) {
      EXPECT_NE(written.error().find("too long"), std::string::npos) << written.error();
      EXPECT_EQ(secret_of(*store, service), std::string("before"));  // untouched
    } else {
      EXPECT_EQ(secret_of(*store, service), c.secret);
    }
  }
  store->remove(service, "shared");
}

// Secrets written by some other program: an odd byte count or a lone surrogate is an error,
// never a crash and never a record.
TEST(WindowsCredentialStore, SecretsThatAreNoUtf16Text) {
  auto store = make_system_credential_store();
  const std::string service = unique_service("bad");
  const std::wstring target = L"shared." + windows::to_wide(service).value();
  struct Case {
    std::vector<unsigned char> blob;
    bool error;
  };
  const std::vector<Case> cases = {
      {{'{', 0, '}'}, true},              // odd length
      {{'a'}, true},                      // one byte
      {{0x00, 0xD8, 'a', 0}, true},       // lone high surrogate
      {{0x00, 0xDC}, true},               // lone low surrogate
      {{'{', 0, '}', 0}, false},          // "{}"
      {{0x3D, 0xD8, 0x00, 0xDE}, false},  // a surrogate pair
  };
  for (const auto& c : cases) {
    write_raw(target, c.blob);
    auto read = store->read(service, "shared");
    EXPECT_EQ(!read.has_value(), c.error) << c.blob.size();
  }
  store->remove(service, "shared");
}

}  // namespace
}  // namespace halvi::platform
