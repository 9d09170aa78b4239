#include "Listener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace scores {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Headers of a request may take this many bytes; the game's requests need a few hundred.
constexpr std::size_t kHeaderLimit = 8192;

// A path as it may appear in a log line: control characters and non-ASCII bytes escaped.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

using RequestParser = http::request_parser<http::string_body>;

// A request's limits before its header is read. The parser compares an announced Content-Length
// with the body limit in force when the header ends, before the path can be looked at, so until
// then the limit is the largest of any path; routeLimit() narrows it to the path's own.
void applyLimits(RequestParser& parser) {
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kMaxRunLogBody);
}

// Once the header is read (`ec` says how that went): the body limit of the request's path, for the
// answer to a refused body, set on the parser for a chunked body (counted as it arrives) and checked
// here against an announced length.
beast::error_code routeLimit(RequestParser& parser, beast::error_code ec, std::size_t& bodyLimit) {
    const auto target = parser.get().target();
    bodyLimit = maxBodyOf(std::string_view(target.data(), target.size()));
    if (ec) return ec;
    parser.body_limit(bodyLimit);
    const auto announced = parser.content_length();
    if (announced && *announced > bodyLimit) return http::error::body_limit;
    return {};
}

// A read that ended this way just closes the connection: the peer left, or a time limit passed.
bool quietEnd(beast::error_code ec) {
    return ec == http::error::end_of_stream || ec == beast::error::timeout ||
           ec == net::error::operation_aborted || ec == net::error::connection_reset || ec == net::error::eof;
}

// The answer to a request that could not be read whole; `bodyLimit` is the limit its path had.
Response unreadable(beast::error_code ec, std::size_t bodyLimit) {
    std::string what = "malformed request";
    int status = 400;
    if (ec == http::error::body_limit) {
        status = 413;
        what = "the body is larger than " + std::to_string(bodyLimit) + " bytes";
    } else if (ec == http::error::header_limit) {
        status = 431;
        what = "the request headers are too large";
    }
    return {status, "application/json", "{\"error\":\"" + what + "\"}", {}};
}

Request requestOf(const http::request<http::string_body>& req, const std::string& client) {
    Request request;
    request.method = std::string(req.method_string());
    request.target = std::string(req.target());
    request.body = req.body();
    request.ifNoneMatch = std::string(req[http::field::if_none_match]);
    request.client = client;
    return request;
}

// An answer as it goes on the wire: its header as text, then its body in up to two pieces (a kept
// text that many answers share, then the answer's own bytes), written with one gathering write. To
// a HEAD request the header only, with the Content-Length of the body it leaves out.
struct WireAnswer {
    std::string header;
    std::shared_ptr<const std::string> bodyStart;
    std::string body;
    bool keepAlive = true;

    std::array<net::const_buffer, 3> buffers() const {
        return {net::buffer(header), bodyStart ? net::buffer(*bodyStart) : net::const_buffer(),
                net::buffer(body)};
    }
};

WireAnswer wireAnswer(Response response, unsigned version, bool keepAlive, bool head) {
    // The fields as the HTTP library orders and names them; written out here, so that the body
    // is neither copied nor cut into pieces on its way.
    http::response<http::empty_body> fields(static_cast<http::status>(response.status), version);
    fields.set(http::field::server, "corre-scores");
    if (!response.contentType.empty()) fields.set(http::field::content_type, response.contentType);
    for (auto& [name, value] : response.headers)
        fields.set(name, value);
    fields.keep_alive(keepAlive);
    const std::size_t length = (response.bodyStart ? response.bodyStart->size() : 0) + response.body.size();
    fields.content_length(length);

    WireAnswer res;
    res.keepAlive = keepAlive;
    res.header.reserve(160);
    res.header += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    res.header += std::to_string(response.status);
    res.header += ' ';
    const auto reason = fields.reason();
    res.header.append(reason.data(), reason.size());
    res.header += "\r\n";
    for (const auto& field : fields) {
        const auto name = field.name_string();
        const auto value = field.value();
        res.header.append(name.data(), name.size());
        res.header += ": ";
        res.header.append(value.data(), value.size());
        res.header += "\r\n";
    }
    res.header += "\r\n";
    if (!head) {
        res.bodyStart = std::move(response.bodyStart);
        res.body = std::move(response.body);
    }
    return res;
}

std::string serialized(const WireAnswer& res) {
    std::string out = res.header;
    if (res.bodyStart) out += *res.bodyStart;
    out += res.body;
    return out;
}

}  // namespace

class Session;

struct Listener::Impl {
    ListenerConfig config;
    ScoreService& service;
    // One event loop per thread, each serving its own connections: threads share no queue and no
    // lock on the way of a request. The first one also accepts and hands connections out in turn.
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    tcp::acceptor acceptor;
    net::steady_timer acceptAgain;  // after a failed accept; on the first loop, as the acceptor
    std::size_t nextContext = 0;
    std::atomic<bool> stopping{false};
    std::mutex sessionsMutex;
    std::list<std::weak_ptr<Session>> sessions;
    net::signal_set* signals = nullptr;  // while run() waits for them

    Impl(ListenerConfig c, ScoreService& s)
        : config(std::move(c)), service(s), acceptor(context(0, config.threads)), acceptAgain(*contexts[0]) {}

    // Makes the loops on first use (the acceptor needs the first one while Impl is built).
    net::io_context& context(std::size_t i, int threads) {
        while (contexts.size() < static_cast<std::size_t>(std::max(1, threads))) {
            contexts.push_back(std::make_unique<net::io_context>(1));
            // A loop makes its reactor (two descriptors) when its first socket is made; made now,
            // a connection accepted while descriptors are short cannot fail there and throw.
            tcp::socket first(*contexts.back());
            keepRunning.push_back(net::make_work_guard(*contexts.back()));
        }
        return *contexts[i];
    }
    void accept();
    void stop();
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, Listener::Impl& server) : stream_(std::move(socket)), server_(server) {
        beast::error_code ec;
        const auto peer = stream_.socket().remote_endpoint(ec);
        if (!ec) client_ = peer.address().to_string();
    }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->awaitRequest(); });
    }

    // During a stop: a connection waiting for its next request is closed at once; one that is
    // receiving or answering a request closes after the answer.
    void stopWhenIdle() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->idle_) {
                beast::error_code ec;
                self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
                self->stream_.close();
            }
        });
    }

  private:
    // A kept-alive connection may wait idleTimeout for the first byte of its next request; from
    // then on the whole request must arrive within requestTimeout (slow senders are cut off).
    void awaitRequest() {
        if (server_.stopping) return close();
        if (buffer_.size() > 0) return readRequest();
        idle_ = true;
        stream_.expires_after(server_.config.idleTimeout);
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->idle_ = false;
                                    if (ec) return self->close();
                                    self->buffer_.commit(n);
                                    self->readRequest();
                                });
    }

    void readRequest() {
        idle_ = false;
        parser_.emplace();
        applyLimits(*parser_);
        stream_.expires_after(server_.config.requestTimeout);
        // The header first: its path says how large a body may be (a run log is larger than a
        // new-score body), and the limit must be set before any of the body is read.
        http::async_read_header(
            stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                ec = routeLimit(*self->parser_, ec, self->bodyLimit_);
                if (ec) return self->onRead(ec);
                http::async_read(self->stream_, self->buffer_, *self->parser_,
                                 [self](beast::error_code ec2, std::size_t) { self->onRead(ec2); });
            });
    }

    void onRead(beast::error_code ec) {
        if (quietEnd(ec)) return close();
        started_ = std::chrono::steady_clock::now();
        if (ec) return fail(unreadable(ec, bodyLimit_));

        const auto& req = parser_->get();
        const Request request = requestOf(req, client_);
        keepAlive_ = req.keep_alive();
        version_ = req.version();
        method_ = request.method;
        target_ = request.target;
        // Most answers are ready before handle() returns and are written at once; one that comes
        // later from a store thread is posted back to this connection, and the work guard keeps the
        // threads serving until then. The store may destroy the callback long after the answer,
        // when the threads are gone: once it has been called it holds no part of the connection, and
        // it lets the guard go only after the last of the connection has left it.
        struct Slot {
            std::mutex mutex;
            bool returned = false;
            std::optional<Response> early;
        };
        auto slot = std::make_shared<Slot>();
        auto work = net::make_work_guard(stream_.get_executor());
        server_.service.handle(request, [self = shared_from_this(), slot, work](Response response) mutable {
            {
                std::lock_guard lock(slot->mutex);
                if (!slot->returned) {
                    slot->early = std::move(response);
                    self.reset();
                    work.reset();
                    return;
                }
            }
            {
                const auto executor = self->stream_.get_executor();
                net::post(executor, [self = std::move(self), response = std::move(response)]() mutable {
                    self->write(std::move(response));
                });
            }
            work.reset();
        });
        std::optional<Response> early;
        {
            std::lock_guard lock(slot->mutex);
            slot->returned = true;
            early = std::move(slot->early);
        }
        if (early) write(std::move(*early));
    }

    // A request refused before it is handled. Its request line, when it was read whole, names it in
    // the log line and the metrics (a body refused from its announced length has one).
    void fail(Response answer) {
        keepAlive_ = false;
        version_ = 11;
        const auto& req = parser_->get();
        method_ = req.method_string().empty() ? "-" : std::string(req.method_string());
        target_ = req.target().empty() ? "-" : std::string(req.target());
        server_.service.countRefused(req.target().empty() ? std::string() : target_, answer.status);
        write(std::move(answer));
    }

    void write(Response response) {
        const int status = response.status;
        auto res = std::make_shared<WireAnswer>(
            wireAnswer(std::move(response), version_, keepAlive_ && !server_.stopping, method_ == "HEAD"));
        if (server_.config.log) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
                    .count();
            char tail[64];
            std::snprintf(tail, sizeof tail, " %d %.3f ms", status, ms);
            server_.config.log(method_ + " " + printable(target_) + tail);
        }
        stream_.expires_after(server_.config.requestTimeout);
        net::async_write(stream_, res->buffers(),
                         [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                             if (ec || !res->keepAlive) return self->close();
                             self->awaitRequest();
                         });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    Listener::Impl& server_;
    beast::flat_buffer buffer_{kHeaderLimit + kMaxRunLogBody};
    std::size_t bodyLimit_ = kMaxNewScoreBody;
    std::optional<RequestParser> parser_;
    std::string client_;
    bool idle_ = true;
    bool keepAlive_ = true;
    unsigned version_ = 11;
    std::string method_, target_;
    std::chrono::steady_clock::time_point started_;
};

void Listener::Impl::accept() {
    net::io_context& target = *contexts[nextContext++ % contexts.size()];
    acceptor.async_accept(target, [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (!acceptor.is_open()) return;  // stopping
            // Out of file descriptors, say: an accept tried again at once fails at once, and the
            // loop would spin on the thread that also serves connections. Wait a little first.
            if (config.log) config.log("accept failed (" + ec.message() + "); trying again in 100 ms");
            acceptAgain.expires_after(std::chrono::milliseconds(100));
            acceptAgain.async_wait([this](beast::error_code waited) {
                if (!waited && acceptor.is_open()) accept();
            });
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        auto session = std::make_shared<Session>(std::move(socket), *this);
        {
            std::lock_guard lock(sessionsMutex);
            sessions.remove_if([](const std::weak_ptr<Session>& s) { return s.expired(); });
            sessions.push_back(session);
        }
        session->start();
        if (stopping) session->stopWhenIdle();
        accept();
    });
}

void Listener::Impl::stop() {
    if (stopping.exchange(true)) return;
    net::post(*contexts[0], [this] {
        beast::error_code ec;
        acceptor.close(ec);
        acceptAgain.cancel();
        // The signal wait and the loops' guards would otherwise keep the threads running after the
        // last connection.
        if (signals) signals->cancel(ec);
        for (auto& guard : keepRunning)
            guard.reset();
        std::lock_guard lock(sessionsMutex);
        for (auto& weak : sessions)
            if (auto session = weak.lock()) session->stopWhenIdle();
    });
}

Listener::Listener(ListenerConfig config, ScoreService& service)
    : impl_(std::make_unique<Impl>(std::move(config), service)) {}

Listener::~Listener() = default;

void Listener::start() {
    const tcp::endpoint endpoint(net::ip::make_address(impl_->config.host), impl_->config.port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(net::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen(net::socket_base::max_listen_connections);
    impl_->accept();
}

std::uint16_t Listener::port() const {
    beast::error_code ec;
    return impl_->acceptor.local_endpoint(ec).port();
}

void Listener::run(bool onSignals) {
    std::optional<net::signal_set> signals;
    if (onSignals) {
        signals.emplace(*impl_->contexts[0], SIGTERM, SIGINT);
        signals->async_wait([this](beast::error_code ec, int) {
            if (!ec) impl_->stop();
        });
    }
    impl_->signals = signals ? &*signals : nullptr;
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < impl_->contexts.size(); ++i)
        threads.emplace_back([this, i] { impl_->contexts[i]->run(); });
    impl_->contexts[0]->run();
    for (auto& t : threads)
        t.join();
    impl_->signals = nullptr;
}

void Listener::stop() {
    impl_->stop();
}

namespace {

// The bytes a connection sent, read as from a socket that the peer closes after the last of them.
class ReceivedBytes {
  public:
    explicit ReceivedBytes(std::string_view bytes) : rest_(bytes) {}
    bool empty() const { return rest_.empty(); }

    template <typename Buffers>
    std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
        if (rest_.empty()) {
            ec = net::error::eof;
            return 0;
        }
        ec = {};
        const std::size_t n = net::buffer_copy(buffers, net::buffer(rest_.data(), rest_.size()));
        rest_.remove_prefix(n);
        return n;
    }
    template <typename Buffers>
    std::size_t read_some(const Buffers& buffers) {
        beast::error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec) throw beast::system_error(ec);
        return n;
    }

  private:
    std::string_view rest_;
};

}  // namespace

std::string answerBytes(std::string_view received, ScoreService& service, const std::string& client) {
    std::string sent;
    ReceivedBytes stream(received);
    beast::flat_buffer buffer(kHeaderLimit + kMaxRunLogBody);
    while (!stream.empty() || buffer.size() > 0) {
        // The same reading as a connection's: limits, the header, the path's body limit, the body.
        RequestParser parser;
        applyLimits(parser);
        std::size_t bodyLimit = kMaxNewScoreBody;
        beast::error_code ec;
        http::read_header(stream, buffer, parser, ec);
        ec = routeLimit(parser, ec, bodyLimit);
        if (!ec) http::read(stream, buffer, parser, ec);
        if (quietEnd(ec)) break;
        if (ec) {
            sent += serialized(
                wireAnswer(unreadable(ec, bodyLimit), 11, false, parser.get().method() == http::verb::head));
            break;
        }
        const auto& req = parser.get();
        const WireAnswer res = wireAnswer(service.handleAndWait(requestOf(req, client)), req.version(),
                                          req.keep_alive(), req.method() == http::verb::head);
        sent += serialized(res);
        if (!res.keepAlive) break;
    }
    return sent;
}

}  // namespace scores
