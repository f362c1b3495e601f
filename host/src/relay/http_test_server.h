// A small HTTP/1.1 server for tests, on plain sockets bound to 127.0.0.1 with
// an ephemeral port. Each connection carries one exchange: the handler's
// reply is sent and the connection closed (or held silent until the server
// stops, to play a peer that never finishes). Header-only: tests use it, the
// app never does.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace glimra::testing {

// Runs a loopback server that records each complete request and answers it with whatever the
// test's handler returns. An accept thread hands each connection to its own worker thread, which
// reads the head and body, stores a SeenRequest, calls the handler and writes out the CannedReply.
// Tests read the stored requests and the connection count from their own thread while workers run,
// so a mutex guards the request list and the count is atomic. One pipe is polled wherever a thread
// waits to read, and the destructor writes to it to end them all.
struct SeenRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;
  bool had_content_length = false;

  // Every value of the field, names compared without regard to case.
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) {
      // The size test comes first because std::equal takes its length from n alone and would read
      // past a shorter name.
      if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        out.push_back(v);
      }
    }
    return out;
  }
};

struct CannedReply {
  CannedReply() = default;
  // Covers the ordinary reply in one expression; raw, hold_open and trickle_every are set on the
  // object afterwards.
  CannedReply(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body)
      : status(status), headers(std::move(headers)), body(std::move(body)) {}

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent instead of the above when set (may be empty: say nothing at all).
  std::optional<std::string> raw;
  // Keep the connection open and silent after the reply until the server stops.
  bool hold_open = false;
  // Then send one more byte ("x") at this interval, until the peer goes or
  // the server stops.
  std::optional<std::chrono::milliseconds> trickle_every;
};

class TestHttpServer {
 public:
  using Handler = std::function<CannedReply(const SeenRequest&)>;

  explicit TestHttpServer(Handler handler) : handler_(std::move(handler)) {
    if (::pipe(stop_) != 0) throw std::runtime_error("pipe");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, in the body: acceptor_ is declared before mutex_, workers_ and requests_, so a
    // thread started from the initialiser list could use them before they exist.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~TestHttpServer() {
    (void)!::write(stop_[1], "x", 1);  // wakes every poll below, for good
    // The acceptor goes first, so no worker can be added once the list is taken below.
    acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      // Joined outside the lock, since a worker still in serve() may need mutex_ to record its
      // request; joining while holding it would deadlock.
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    ::close(listen_fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  // The threads capture `this`, so the object must stay where it was built; deleting the copy also
  // rules out moving.
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return origin() + std::string(path); }

  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Counts accepted connections, including those that close before a full request arrives, so it
  // can exceed requests().size().
  int connections() const { return connections_.load(); }

 private:
  // Waits until fd is readable; false once the server is stopping.
  bool wait_readable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (true) {
      if (::poll(fds, 2, -1) < 0) return false;
      // Checked before fd, so a peer that keeps sending cannot hold up the stop.
      if (fds[1].revents != 0) return false;
      // Any event counts, hang-up and error too; the recv or accept4 that follows then reports
      // what happened.
      if (fds[0].revents != 0) return true;
    }
  }

  void accept_loop() {
    while (wait_readable(listen_fd_)) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }

  // Appends what arrives next; false on EOF or stop.
  bool read_more(int fd, std::string& buf) const {
    char chunk[16384];
    if (!wait_readable(fd)) return false;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  static void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
      // would kill the test process.
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void serve(int fd) {
    std::string buf;
    std::size_t head_end;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
      // A peer that leaves before the blank line gets no reply and leaves no entry in requests_.
      if (!read_more(fd, buf)) return;
    }
    SeenRequest req;
    std::string_view head(buf.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    std::string_view first = head.substr(0, line_end);
    const std::size_t sp1 = first.find(' ');
    const std::size_t sp2 = first.find(' ', sp1 + 1);
    req.method = std::string(first.substr(0, sp1));
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from 4: "/a".
    req.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    std::size_t content_length = 0;
    // head stops short of the blank line, so the last field has no "\r\n" after it; line_end
    // becomes npos there and ends the loop.
    while (line_end != std::string_view::npos && line_end < head.size()) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      std::string_view line =
          head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
      const std::size_t colon = line.find(':');
      std::string name(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      req.headers.emplace_back(name, std::string(value));
    }
    if (const auto lengths = req.values("Content-Length"); !lengths.empty()) {
      req.had_content_length = true;
      // The first Content-Length decides. Without one the length stays 0 and the body is recorded
      // as empty, whatever bytes followed the head.
      content_length = std::stoul(lengths.front());
    }
    std::string body = buf.substr(head_end + 4);
    while (body.size() < content_length) {
      if (!read_more(fd, body)) return;
    }
    req.body = body.substr(0, content_length);

    {
      std::lock_guard lock(mutex_);
      // Stored before the handler runs, so a client that has its reply will find its request here.
      // The lock is released first, which lets a handler call requests() itself.
      requests_.push_back(req);
    }
    // Runs on the connection's worker thread, so a handler may be called concurrently and must
    // guard any state it shares.
    const CannedReply reply = handler_(req);
    if (reply.raw) {
      send_all(fd, *reply.raw);
    } else {
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
      for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
      // Added after the handler's own headers, and for HEAD it still gives the size of the body
      // that is held back.
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      out += "Connection: close\r\n\r\n";
      if (req.method != "HEAD") out += reply.body;
      send_all(fd, out);
    }
    if (reply.trickle_every) {
      pollfd stop = {stop_[0], POLLIN, 0};
      // poll doubles as the timer: 0 means the interval passed with no stop, and any other result
      // ends the trickle.
      while (::poll(&stop, 1, static_cast<int>(reply.trickle_every->count())) == 0) {
        if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
      }
    }
    if (reply.hold_open) {
      std::string ignored;
      // Input is read and thrown away until the peer closes or the server stops; only then does
      // the worker close fd.
      while (read_more(fd, ignored)) {
      }
    }
  }

  Handler handler_;
  int stop_[2] = {-1, -1};
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  // Guards workers_ and requests_; mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<SeenRequest> requests_;
  std::atomic<int> connections_{0};
};

}  // namespace glimra::testing
