#pragma once
// A web client the test drives: it records every request and completes them only when told, so a
// test decides what the network does and when.
#include <memory>
#include <string>
#include <vector>

#include "engine/Web.h"

namespace corre_test {

class FakeWebClient : public engine::WebClient {
  public:
    std::vector<std::shared_ptr<engine::WebTransfer>> requests;  // every request, in order
    std::size_t cancels = 0;

    void start(std::shared_ptr<engine::WebTransfer> transfer) override {
        requests.push_back(std::move(transfer));
    }
    void cancel(const std::shared_ptr<engine::WebTransfer>&) override { ++cancels; }

    // Requests not completed yet, in order.
    std::vector<std::shared_ptr<engine::WebTransfer>> pending() const {
        std::vector<std::shared_ptr<engine::WebTransfer>> out;
        for (const auto& r : requests)
            if (!r->done()) out.push_back(r);
        return out;
    }
    // Pending requests whose address ends in `tail` (a path, with or without its query).
    std::vector<std::shared_ptr<engine::WebTransfer>> pendingTo(const std::string& tail) const {
        std::vector<std::shared_ptr<engine::WebTransfer>> out;
        for (const auto& r : pending())
            if (r->url().find(tail) != std::string::npos) out.push_back(r);
        return out;
    }
    std::size_t countTo(const std::string& tail) const {
        std::size_t n = 0;
        for (const auto& r : requests)
            if (r->url().find(tail) != std::string::npos) ++n;
        return n;
    }

    static void succeed(engine::WebTransfer& t, std::string answer = {}, long status = 200) {
        t.complete(engine::WebResult::Success, status, {}, std::move(answer));
    }
    static void refuse(engine::WebTransfer& t) {
        t.complete(engine::WebResult::ConnectionError, 0,
                   "Failed to connect to 127.0.0.1 port 4000: Connection refused", {});
    }
    static void answerStatus(engine::WebTransfer& t, long status) {
        t.complete(engine::WebResult::ProtocolError, status, "HTTP/1.1 " + std::to_string(status), {});
    }
    // Completes every pending request to `tail` as a success / a refused connection.
    void succeedAll(const std::string& tail, const std::string& answer = {}) {
        for (auto& r : pendingTo(tail))
            succeed(*r, answer);
    }
    void refuseAll(const std::string& tail) {
        for (auto& r : pendingTo(tail))
            refuse(*r);
    }
};

}  // namespace corre_test
