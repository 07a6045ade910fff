// The failure kinds of sign-in work and the short words that report them. The words are the
// whole error answer of the sign-in commands and of the command-line sign-out; no kind carries
// a credential store's or HTTP client's own text.
#pragma once
#include <string_view>

#include "net/http.hpp"

namespace halvi::signin {

class SigninError {
 public:
  enum class Kind { Busy, Refused, NoVault, Other };

  static SigninError busy() { return {Kind::Busy, "busy"}; }            // lock not taken (either LockFailure)
  static SigninError refused() { return {Kind::Refused, "refused"}; }   // ReplyFailure::Refused
  static SigninError no_vault() { return {Kind::NoVault, "no-vault"}; } // store failed, or record rules failed
  static SigninError unavailable() { return {Kind::Other, "unavailable"}; }
  static SigninError bad_reply() { return {Kind::Other, "bad-reply"}; }
  static SigninError bad_token() { return {Kind::Other, "bad-token"}; }
  static SigninError bad_ticket() { return {Kind::Other, "bad-ticket"}; }

  Kind kind() const { return m_kind; }
  // "busy", "refused", "no-vault", or the fixed word an Other carries.
  std::string_view word() const { return m_word; }

  friend bool operator==(const SigninError& a, const SigninError& b) { return a.m_word == b.m_word; }

 private:
  SigninError(Kind kind, std::string_view word) : m_kind(kind), m_word(word) {}
  Kind m_kind;
  std::string_view m_word;  // always one of the literals above
};

// Refused -> "refused", Unavailable -> "unavailable", BadReply -> "bad-reply" (the mapping of
// the ticket request and the client-session exchange).
inline SigninError signin_error_of(ReplyFailure failure) {
  switch (failure) {
    case ReplyFailure::Refused: return SigninError::refused();
    case ReplyFailure::Unavailable: return SigninError::unavailable();
    case ReplyFailure::BadReply: break;
  }
  return SigninError::bad_reply();
}

}  // namespace halvi::signin
