#pragma once
// The engine's web client on libcurl: every transfer runs on one worker thread driving a multi
// handle, so no frame ever waits on the network, whatever the service does (down, refusing,
// resetting, or accepting and never answering).
//
// - A transfer that cannot connect within the connect limit, or that makes no progress for the
//   low-speed limit, is abandoned as a connection error; so is an answer larger than the size limit.
// - Requests carry no headers beyond what libcurl adds and, for a POST, the content type
//   ("Expect: 100-continue" is turned off). Only http and https addresses are followed; redirects
//   are not.
// - A request released by its owner is abandoned on the worker's next turn; the destructor
//   abandons whatever is left and joins the worker.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Settings.h"
#include "engine/Web.h"

namespace platform {

class CurlWebClient : public engine::WebClient {
  public:
    struct Limits {
        double connectTimeoutSeconds = 0;
        double lowSpeedSeconds = 0;  // whole seconds, at least 1
        std::size_t maxAnswerBytes = 0;
    };
    static Limits limitsOf(const engine::Settings& settings);

    explicit CurlWebClient(Limits limits);
    ~CurlWebClient() override;
    CurlWebClient(const CurlWebClient&) = delete;
    CurlWebClient& operator=(const CurlWebClient&) = delete;

    void start(std::shared_ptr<engine::WebTransfer> transfer) override;
    void cancel(const std::shared_ptr<engine::WebTransfer>& transfer) override;

    // Transfers handed over and not yet completed (tests).
    std::size_t inFlight() const;

  private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace platform
