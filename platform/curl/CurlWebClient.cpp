#include "platform/curl/CurlWebClient.h"
#include "engine/Settings.h"
#include "engine/Web.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <string>

namespace platform {

using engine::WebResult;
using engine::WebTransfer;

namespace {

std::once_flag curlInitOnce;

// State of one running transfer. libcurl holds raw pointers to this object and its error buffer,
// so it must outlive its easy handle; the unique_ptr keeps the address fixed when ownership moves
// into the map.
struct Active {
    std::shared_ptr<WebTransfer> transfer;
    std::string answer;
    curl_slist* headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    std::size_t maxBytes = 0;
    bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* active = static_cast<Active*>(user);
    const std::size_t n = size * count;
    // Tested before appending, so the answer never grows past the limit: with 900 bytes held and a
    // limit of 1000, a chunk of 200 is refused whole. finish() reads tooLarge to word the error.
    if (active->answer.size() + n > active->maxBytes) {
        active->tooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    active->answer.append(data, n);
    return n;
}

bool hasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

struct CurlWebClient::Worker {
    Limits limits;
    CURLM* multi = nullptr;
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<WebTransfer>> incoming;  // guarded by mutex
    bool stopping = false;                               // guarded by mutex
    std::atomic<std::size_t> inFlight{0};
    std::map<CURL*, std::unique_ptr<Active>> active;  // worker thread only
    std::thread thread;

    void run();
    void begin(std::shared_ptr<WebTransfer> transfer);
    void finish(CURL* easy, CURLcode code);
    void drop(CURL* easy, WebResult result, std::string error);
    // The count drops only after the transfer has its result, so an inFlight() of 0 means that no
    // completion is still to come. start() may call this on the caller's thread.
    void complete(WebTransfer& transfer, WebResult result, long status, std::string error,
                  std::string answer) {
        transfer.complete(result, status, std::move(error), std::move(answer));
        inFlight.fetch_sub(1, std::memory_order_acq_rel);
    }
};

CurlWebClient::Limits CurlWebClient::limitsOf(const engine::Settings& settings) {
    Limits limits;
    limits.connectTimeoutSeconds = settings.webConnectTimeoutSeconds;
    limits.lowSpeedSeconds = settings.webLowSpeedSeconds;
    // A setting of 0 or less becomes 0, and collect() then refuses any answer that has a body.
    limits.maxAnswerBytes = settings.webMaxAnswerBytes > 0
                                ? static_cast<std::size_t>(settings.webMaxAnswerBytes)
                                : std::size_t{0};
    return limits;
}

CurlWebClient::CurlWebClient(Limits limits) : worker_(std::make_unique<Worker>()) {
    std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    worker_->limits = limits;
    worker_->multi = curl_multi_init();
    // Started last, because run() reads limits and multi without a lock.
    worker_->thread = std::thread([w = worker_.get()] { w->run(); });
}

// The worker has to be joined before the multi handle is cleaned up: its last pass still removes
// easy handles from it.
CurlWebClient::~CurlWebClient() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
    }
    curl_multi_wakeup(worker_->multi);
    worker_->thread.join();
    curl_multi_cleanup(worker_->multi);
}

void CurlWebClient::start(std::shared_ptr<WebTransfer> transfer) {
    if (!transfer) return;
    // Counted before the hand-over; otherwise the worker could complete the transfer first and
    // take the unsigned count below zero.
    worker_->inFlight.fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard lock(worker_->mutex);
        if (!worker_->stopping) {
            worker_->incoming.push_back(std::move(transfer));
            transfer = nullptr;
        }
    }
    if (transfer) {
        worker_->complete(*transfer, WebResult::ConnectionError, 0, "the web client has shut down", {});
        return;
    }
    curl_multi_wakeup(worker_->multi);
}

void CurlWebClient::cancel(const std::shared_ptr<WebTransfer>&) {
    // The worker looks at every transfer's abandoned flag on each turn; wake it for one.
    curl_multi_wakeup(worker_->multi);
}

std::size_t CurlWebClient::inFlight() const {
    return worker_->inFlight.load(std::memory_order_acquire);
}

void CurlWebClient::Worker::run() {
    for (;;) {
        std::vector<std::shared_ptr<WebTransfer>> arrived;
        bool stop = false;
        {
            std::lock_guard lock(mutex);
            // List and flag are taken under one lock. Once stopping is set, start() adds nothing
            // more, so this swap gets the last arrivals.
            arrived.swap(incoming);
            stop = stopping;
        }
        if (stop) {
            for (auto& t : arrived)
                complete(*t, WebResult::ConnectionError, 0, "the web client has shut down", {});
            break;
        }
        for (auto& t : arrived)
            begin(std::move(t));

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        // finish() removes the handle, which makes msg invalid, so the handle and the result are
        // passed by value.
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
            if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);

        // Gathered first, because drop() erases from active and would break the iteration.
        std::vector<CURL*> abandoned;
        for (auto& [easy, a] : active)
            if (a->transfer->abandoned()) abandoned.push_back(easy);
        for (CURL* easy : abandoned)
            drop(easy, WebResult::ConnectionError, "the request was released");

        // Sleeps until a socket is ready, one of libcurl's timers is due, or start/cancel/stop
        // wakes it; the second is only an upper bound.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    std::vector<CURL*> left;
    for (auto& entry : active)
        left.push_back(entry.first);
    for (CURL* easy : left)
        drop(easy, WebResult::ConnectionError, "the web client has shut down");
}

void CurlWebClient::Worker::begin(std::shared_ptr<WebTransfer> transfer) {
    if (transfer->abandoned()) {
        complete(*transfer, WebResult::ConnectionError, 0, "the request was released", {});
        return;
    }
    // The content type is pasted into a header line below, where a line break would begin another
    // header.
    if (hasLineBreak(transfer->url()) || hasLineBreak(transfer->contentType())) {
        complete(*transfer, WebResult::ConnectionError, 0, "the address or content type holds a line break",
                 {});
        return;
    }
    CURL* easy = curl_easy_init();
    if (!easy) {
        complete(*transfer, WebResult::ConnectionError, 0, "the web client could not make a transfer", {});
        return;
    }
    auto a = std::make_unique<Active>();
    a->transfer = std::move(transfer);
    a->maxBytes = limits.maxAnswerBytes;
    const WebTransfer& t = *a->transfer;

    curl_easy_setopt(easy, CURLOPT_URL, t.url().c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, a->errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, a.get());
    // Refuses an answer whose announced length is over the limit before its body arrives;
    // collect() covers answers that announce none.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxAnswerBytes));
    // Rounded up and held to at least 1 ms, since libcurl reads 0 as its own default: 0.2 seconds
    // gives 200.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(1.0, std::ceil(limits.connectTimeoutSeconds * 1000))));
    // No progress at all (less than a byte a second) for this long abandons the transfer; it also
    // covers a service that accepts the connection and never answers.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds, rounded up: 2.5 becomes 3, and 0 becomes 1, as libcurl would take 0 as no
    // limit.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max(1.0, std::ceil(limits.lowSpeedSeconds))));
    if (t.method() == engine::WebMethod::Post) {
        a->headers = curl_slist_append(a->headers, ("Content-Type: " + t.contentType()).c_str());
        a->headers = curl_slist_append(a->headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, a->headers);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl does not copy the body; the transfer held by the Active entry keeps it alive.
        // The explicit size lets the body contain zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body().size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body().data());
    }
    curl_easy_setopt(easy, CURLOPT_PRIVATE, a.get());
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_slist_free_all(a->headers);
        curl_easy_cleanup(easy);
        complete(*a->transfer, WebResult::ConnectionError, 0, "the web client could not start the transfer",
                 {});
        return;
    }
    active.emplace(easy, std::move(a));
}

void CurlWebClient::Worker::finish(CURL* easy, CURLcode code) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    std::unique_ptr<Active> a = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    curl_slist_free_all(a->headers);

    if (code == CURLE_OK) {
        // An HTTP failure is still a finished transfer for libcurl, so a 404 comes here and keeps
        // its body. Redirects are not followed, so a 302 counts as Success.
        if (status >= 400)
            complete(*a->transfer, WebResult::ProtocolError, status, "HTTP/1.1 " + std::to_string(status),
                     std::move(a->answer));
        else
            complete(*a->transfer, WebResult::Success, status, {}, std::move(a->answer));
        return;
    }
    std::string error;
    if (a->tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        error = "the answer is larger than " + std::to_string(limits.maxAnswerBytes) + " bytes";
    else if (a->errorText[0] != '\0')
        error = a->errorText;
    else
        error = curl_easy_strerror(code);
    complete(*a->transfer, WebResult::ConnectionError, status, std::move(error), {});
}

void CurlWebClient::Worker::drop(CURL* easy, WebResult result, std::string error) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    std::unique_ptr<Active> a = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(a->headers);
    complete(*a->transfer, result, 0, std::move(error), {});
}

}  // namespace platform
