/*
 * Carries a web request from the frame loop to a client and its outcome back. Making a request
 * creates a transfer that both sides share and starts it; the client fills it through complete,
 * and until then the request reads as in progress with empty text. Letting go of an unfinished
 * request marks the transfer abandoned and tells the client.
 */
#include "engine/Web.h"

namespace engine {

std::string_view webResultName(WebResult result) {
    switch (result) {
        case WebResult::InProgress:
            return "InProgress";
        case WebResult::Success:
            return "Success";
        case WebResult::ConnectionError:
            return "ConnectionError";
        case WebResult::ProtocolError:
            return "ProtocolError";
    }
    return "InProgress";
}

void WebTransfer::complete(WebResult result, long status, std::string error, std::string answer) {
    // The exchange returns the old flag: the first caller sees false and goes on, later ones leave
    // the outcome untouched.
    if (claimed_.exchange(true, std::memory_order_acq_rel)) return;
    // A finished transfer must not read as in progress, so that outcome is stored as a connection
    // error.
    result_ = result == WebResult::InProgress ? WebResult::ConnectionError : result;
    status_ = status;
    error_ = std::move(error);
    answer_ = std::move(answer);
    // Stored last with release, pairing with the acquire in done(): a thread that sees true also
    // sees the members written above.
    done_.store(true, std::memory_order_release);
}

WebRequest& WebRequest::operator=(WebRequest&& o) noexcept {
    if (this != &o) {
        release();
        transfer_ = std::move(o.transfer_);
        client_ = std::move(o.client_);
    }
    return *this;
}

WebResult WebRequest::result() const {
    if (!transfer_) return WebResult::ConnectionError;
    return transfer_->result();
}

std::string WebRequest::error() const {
    if (!transfer_) return "no request";
    return transfer_->done() ? transfer_->error() : std::string();
}

const std::string& WebRequest::text() const {
    static const std::string empty;
    return transfer_ && transfer_->done() ? transfer_->answer() : empty;
}

std::span<const std::byte> WebRequest::bytes() const {
    const std::string& t = text();
    return std::as_bytes(std::span<const char>(t.data(), t.size()));
}

void WebRequest::release() {
    std::shared_ptr<WebTransfer> transfer = std::move(transfer_);
    transfer_.reset();
    if (!transfer || transfer->done()) return;
    // Marked before cancel, which expects the flag to be set; if the client is already gone, there
    // is nobody to tell.
    transfer->abandon();
    if (std::shared_ptr<WebClient> client = client_.lock()) client->cancel(transfer);
    client_.reset();
}

detail::WaitAwaiter WebRequest::operator co_await() const {
    // The condition holds its own reference to the transfer, so it stays valid whatever becomes of
    // this request object.
    return until([transfer = transfer_] { return !transfer || transfer->done(); });
}

WebRequest WebClient::get(std::string url) {
    auto transfer = std::make_shared<WebTransfer>(WebMethod::Get, std::move(url));
    // The client gets its own share of the transfer, which may be complete before start returns.
    start(transfer);
    return WebRequest(std::move(transfer), weak_from_this());
}

WebRequest WebClient::post(std::string url, std::string body, std::string contentType) {
    auto transfer = std::make_shared<WebTransfer>(WebMethod::Post, std::move(url), std::move(body),
                                                  std::move(contentType));
    start(transfer);
    return WebRequest(std::move(transfer), weak_from_this());
}

void OfflineWebClient::start(std::shared_ptr<WebTransfer> transfer) {
    transfer->complete(WebResult::ConnectionError, 0, "web requests are not available in this session", {});
}

}  // namespace engine
