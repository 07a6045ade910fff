// The sign-in library in one include: settings, storage, lock, HTTP calls, sign-out and the
// session address. Depends on src/platform only.
#pragma once
#include "net/context.hpp"
#include "net/credential.hpp"
#include "net/device_lock.hpp"
#include "net/http.hpp"
#include "net/settings.hpp"
#include "net/shared_record.hpp"
#include "net/sign_out.hpp"
#include "net/signin_dir.hpp"
#include "net/signin_error.hpp"
#include "net/sso.hpp"
#include "url/session_url.hpp"
