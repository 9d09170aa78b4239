#pragma once
// Web requests: GET, and POST of a UTF-8 body with a content type, completed in the background and
// awaited by a timed sequence.
//
//   engine::Sequence ScoreAPI::GetScores() {
//       engine::WebRequest request = engine().service<engine::WebClient>().get(url + getLeadersLink);
//       co_await request;                       // resumes on the frame loop once it completed
//       if (!request.succeeded()) log().info(request.error());
//       else use(request.text());
//   }
//
// - A request starts when it is made and completes in the background; the frame never waits on the
//   network. `co_await request` is a wait of the timed sequence that ends in the first frame after
//   completion (never in the frame in which it waited).
// - Outcome: success, a connection error (no connection, a broken or abandoned transfer, an answer
//   over the size limit) or a protocol error (the service answered with a status of 400 or above).
//   Every other completed request is a success, whatever its status.
// - The request is released when its WebRequest is destroyed: a sequence's locals go when the
//   sequence ends, also when its owner is destroyed mid-request. The client then abandons the
//   transfer; nothing of it outlives the client's shared state (no use after free).
//
// The engine holds one client (Engine::web()); platform/curl provides the real one, and without one
// every request fails at once with a connection error.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/Sequence.h"
#include "engine/Services.h"

namespace engine {

enum class WebResult { InProgress, Success, ConnectionError, ProtocolError };

// "InProgress", "Success", "ConnectionError", "ProtocolError".
std::string_view webResultName(WebResult result);

enum class WebMethod { Get, Post };

// One transfer: what to send, and, once complete, what came back. Shared by the request on the
// frame loop and the client's worker; the worker writes the outcome once, then marks it done.
class WebTransfer {
  public:
    WebTransfer(WebMethod method, std::string url, std::string body = {}, std::string contentType = {})
        : method_(method),
          url_(std::move(url)),
          body_(std::move(body)),
          contentType_(std::move(contentType)) {}
    WebTransfer(const WebTransfer&) = delete;
    WebTransfer& operator=(const WebTransfer&) = delete;

    WebMethod method() const { return method_; }
    const std::string& url() const { return url_; }
    const std::string& body() const { return body_; }
    const std::string& contentType() const { return contentType_; }

    // Client side, any thread: records the outcome (status 0 when no answer came). Only the first
    // call counts; the outcome is visible to the frame loop once done() is true.
    void complete(WebResult result, long status, std::string error, std::string answer);
    // The owner let go of the request; the client may stop working on it.
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }

    // Frame side.
    bool done() const { return done_.load(std::memory_order_acquire); }
    void abandon() { abandoned_.store(true, std::memory_order_release); }
    // Valid once done().
    WebResult result() const { return done() ? result_ : WebResult::InProgress; }
    long status() const { return status_; }
    const std::string& error() const { return error_; }
    const std::string& answer() const { return answer_; }

  private:
    const WebMethod method_;
    const std::string url_;
    const std::string body_;
    const std::string contentType_;
    std::atomic<bool> claimed_{false};  // one complete() wins
    std::atomic<bool> done_{false};
    std::atomic<bool> abandoned_{false};
    WebResult result_ = WebResult::InProgress;
    long status_ = 0;
    std::string error_;
    std::string answer_;
};

class WebClient;

// A request as the game holds it: move-only; destroying it releases the request.
class WebRequest {
  public:
    WebRequest() = default;
    WebRequest(std::shared_ptr<WebTransfer> transfer, std::weak_ptr<WebClient> client)
        : transfer_(std::move(transfer)), client_(std::move(client)) {}
    WebRequest(WebRequest&& o) noexcept = default;
    WebRequest& operator=(WebRequest&& o) noexcept;
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;
    ~WebRequest() { release(); }

    // An empty request (made by default, or released) counts as done with a connection error.
    bool done() const { return !transfer_ || transfer_->done(); }
    WebResult result() const;
    bool succeeded() const { return result() == WebResult::Success; }
    // The HTTP status of the answer, 0 when none came.
    long status() const { return transfer_ && done() ? transfer_->status() : 0; }
    // Why it failed; empty on success.
    std::string error() const;
    // The answer body as text and as bytes (empty while in progress).
    const std::string& text() const;
    std::span<const std::byte> bytes() const;
    std::string url() const { return transfer_ ? transfer_->url() : std::string(); }

    // Lets go of the request: the client abandons the transfer.
    void release();

    // A wait of a timed sequence that ends once the request is done.
    detail::WaitAwaiter operator co_await() const;

  private:
    std::shared_ptr<WebTransfer> transfer_;
    std::weak_ptr<WebClient> client_;
};

// The facility that performs transfers. Implementations run them off the frame loop and call
// WebTransfer::complete exactly once per started transfer (from any thread), also when the
// transfer is abandoned or the client shuts down.
class WebClient : public std::enable_shared_from_this<WebClient> {
  public:
    virtual ~WebClient() = default;

    WebRequest get(std::string url);
    WebRequest post(std::string url, std::string body, std::string contentType);

    // Starts a transfer in the background; never blocks on the network.
    virtual void start(std::shared_ptr<WebTransfer> transfer) = 0;
    // The transfer was abandoned by its owner (WebTransfer::abandoned() is already true): stop it as
    // soon as possible. Any thread.
    virtual void cancel(const std::shared_ptr<WebTransfer>& /*transfer*/) {}
};

// A client without a network: every request fails at once with a connection error. The engine's
// default, and what headless runs use unless given a score service.
class OfflineWebClient : public WebClient {
  public:
    void start(std::shared_ptr<WebTransfer> transfer) override;
};

// Without a web client set, every request fails at once.
template <>
struct ServiceDefault<WebClient> {
    static std::shared_ptr<WebClient> make() { return std::make_shared<OfflineWebClient>(); }
};

}  // namespace engine
