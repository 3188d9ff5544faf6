// The command set the client speaks: one form in, one reply payload out.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form.h"
#include "request.h"
#include "store.h"
#include "text.h"

namespace vorlesk {

class LoginGate;

// Payload words of the server's own refusals (the client lower-cases all).
namespace reply {
inline constexpr const char *badRequest = "bad request";
inline constexpr const char *unknownCommand = "no cmd";
inline constexpr const char *tooLarge = "too large";
} // namespace reply

// The gate that runs the password checks (failures slow down the next
// checks from the request's source address). Without a gate the checks
// run inline, neither remembered nor slowed down.
struct Caller
{
    LoginGate *gate = nullptr;
    // The store of whichever thread runs a command handed to the gate's pool.
    Store &(*threadStore)() = nullptr;
};

// The reply payload for one decoded form. Storage failures give the empty
// payload, which every client screen treats as "try again".
std::string handleCommand(const RequestInfo &info, const Form &form, Store &store, const Clock &clock,
                          const Caller &caller = {});

// Body bytes in, payload out (a body that does not decode gives "bad request").
std::string handleBody(const RequestInfo &info, std::string_view body, Store &store, const Clock &clock);
// The same, the payload given to done: at once, for a send once it is
// stored, for a supervisor command whose password must be checked once the
// gate's pool has run it; possibly on another thread (the body is read
// before it returns). A full pool gives the empty payload at once.
void handleBodyLater(const RequestInfo &info, std::string_view body, Store &store, const Clock &clock,
                     std::function<void(std::string)> done, const Caller &caller = {});

// A send handled on the thread it arrived on (the network's), which must
// not wait for the database: true when taken (done comes later, from a
// writer thread, or at once for a refusal); false when the body is no
// "send" or one of the copies lacks what it needs: then nothing was done,
// and handleBodyLater runs it on a thread that may wait.
// Whether a request's body may be read: with computer keys required, only
// when its path names a valid key (a refusal is audited, within the log's
// limit). Nothing when the copies alone cannot tell and mayWait is false.
std::optional<bool> keyAdmits(const RequestInfo &info, Store &store, const Clock &clock, bool mayWait);

bool handleSendAtOnce(const RequestInfo &info, std::string_view body, Store &store, const Clock &clock,
                      const std::function<void(std::string)> &done);

// Without the HTTP side (tests, fuzzing): no path, no source address.
inline std::string handleBody(std::string_view body, Store &store, const Clock &clock)
{
    return handleBody(RequestInfo(), body, store, clock);
}
inline void handleBodyLater(std::string_view body, Store &store, const Clock &clock,
                            std::function<void(std::string)> done)
{
    handleBodyLater(RequestInfo(), body, store, clock, std::move(done));
}

// The commands that begin with the supervisor's password check.
bool needsLogin(std::string_view cmd);
// Every command the server answers.
std::vector<std::string> commandNames();

// The largest answers text accepted for an exam (longer: "too large").
size_t answerLimit(const Exam &exam);

// The date of a submission as the lists show it: its time, and how late
// the first send came when it came after the end and its grace.
std::string listedDate(const Submission &s, int64_t lateGraceSeconds);
// Minutes late, rounded up, for a send past its exam's end by more than the
// grace; 0 otherwise.
int64_t lateMinutes(int64_t lateSeconds, int64_t lateGraceSeconds);

inline std::string envelope(const std::string &payload) { return "debut|" + payload + "|fin"; }

} // namespace vorlesk
