#pragma once
// Sends each request to where it is handled (see ApiHandler::LaneOf): at once on the calling I/O
// thread, or on the password pool or the write pool, so that slow work (Argon2id checks, a
// locked database) never holds an I/O thread and reads keep flowing; only a code change that the
// store would commit at once, quickly and without waiting for a lock, is made on the I/O thread
// itself (so a lone writer pays no hand-offs). A full queue is answered
// 503 with Retry-After at once, and a change that waited in its queue past the write bound is
// answered 503 without touching the database. The caller supplies how a reply gets back (a
// connection carries it to its own io_context); the handler itself stays a plain function of a
// request. Thread-safe.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "server/ApiHandler.h"
#include "server/Settings.h"
#include "server/WorkPool.h"

namespace server {

class RequestDispatcher {
public:
    using Done = std::function<void(ApiReply)>;

    // A change that waited `writeWait` in its queue is answered 503 without being tried.
    RequestDispatcher(ApiHandler& handler, const WorkLimits& limits, std::chrono::milliseconds writeWait);

    // Calls `done` exactly once with the reply: at once on this thread for requests handled here
    // (and for a full queue), later on another thread for the others.
    void Dispatch(ApiRequest request, Done done);
    // Finishes queued work (the store's queued writes too) and joins the pools; call after the HTTP server
    // has stopped running and before its io_contexts go.
    void Stop();

private:
    // A sign-in waiting on the check of its words: only what it needs, not its body.
    struct Parked {
        ApiHandler::SignInAttempt attempt;
        Done done;
    };
    using SignInKey = VerifiedCredentials::Digest;

    // A sign-in whose words were verified a short while ago needs no password check and goes to
    // the write pool. Of sign-ins with the same words, only one at a time is checked; the others
    // wait (parked, at most kMostParked) for its verdict, which answers them all in one pass: a
    // failed check fails them (each still counted by the limits), a passed one sends them to the
    // write pool for their sessions, and one that was never judged hands the check to the next.
    // So each waiting sign-in is handled once, and a burst of them costs one check.
    void DispatchSignIn(ApiRequest request, Done done);
    // Hands `request` to the handler on the write pool, or answers 503 when the pool's queue is
    // full or the request waited there past the write bound.
    void RunWrite(ApiRequest request, Done done);
    // Writes the sessions of sign-ins whose words were just found right, on the write pool.
    void CreateSessions(std::deque<Parked> waiting);
    // Checks `attempt` on the password pool and then settles those waiting on `key`; false
    // (nothing done) when the pool is full.
    bool Check(const SignInKey& key, ApiHandler::SignInAttempt attempt, Done done);
    // The check of `key` has ended with `verdict`: answers or hands on the sign-ins parked behind it.
    void Settle(const SignInKey& key, ApiHandler::Verdict verdict);

    ApiHandler& handler_;
    const std::chrono::milliseconds writeWait_;
    WorkPool passwords_;
    WorkPool writes_;
    std::mutex checkingLock_;
    std::map<SignInKey, std::deque<Parked>> checking_;
    std::size_t parked_ = 0;
    // Changes admitted and not yet answered, and how many may be: a change beyond that gets 503.
    std::atomic<std::size_t> writesUnderWay_ = 0;
    const std::size_t writeLimit_;
};

}  // namespace server
