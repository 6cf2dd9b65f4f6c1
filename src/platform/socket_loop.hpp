#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"

// The OS side of a server on 127.0.0.1: a listening socket, its non-blocking connections, and one
// thread waiting on all of them at once, with a wake-up other threads can ring. What is read and
// written, and when a connection ends, is the caller's business.
namespace pocavel::platform {

class SocketLoop {
public:
    using Socket = int;

    // Tags of the loop's own readiness; connections are watched under any other tag.
    static constexpr std::uint64_t kListenerTag = 0;
    static constexpr std::uint64_t kWakeTag = 1;

    // What a connection is watched for.
    static constexpr std::uint32_t kRead = 1;   // data, the client's end of file, a hang-up
    static constexpr std::uint32_t kWrite = 2;  // room to send

    struct Ready {
        std::uint64_t tag = 0;
        bool readable = false;  // data, end of file or a hang-up to read about
        bool writable = false;
        bool hung_up = false;
        bool failed = false;  // an error is pending on the socket
    };

    enum class Io { done, would_block, ended, failed };
    struct Transfer {
        Io status = Io::done;
        std::size_t bytes = 0;
    };

    enum class AcceptStatus { accepted, none, exhausted };
    struct Accepted {
        AcceptStatus status = AcceptStatus::none;
        Socket socket = -1;
    };

    // Listens on 127.0.0.1:`port` (0: any free port); the error names the step that failed.
    static Result<std::unique_ptr<SocketLoop>> listen(int port);
    ~SocketLoop();
    SocketLoop(const SocketLoop&) = delete;
    SocketLoop& operator=(const SocketLoop&) = delete;

    int port() const { return port_; }

    // Waits at most `timeout_ms` (-1: until something is ready). Empty when interrupted or timed
    // out; nothing when waiting itself failed and the loop cannot go on.
    std::optional<std::span<const Ready>> wait(int timeout_ms);

    // A new connection, non-blocking and without send delay; `exhausted` when the process or the
    // system is out of descriptors or memory, `none` when no one is waiting.
    Accepted accept();
    // While paused, waiting clients are not reported.
    void pause_accepting();
    void resume_accepting();

    bool watch(Socket socket, std::uint64_t tag, std::uint32_t interest);
    void rewatch(Socket socket, std::uint64_t tag, std::uint32_t interest);
    // Stops watching and closes.
    void drop(Socket socket);
    // Closes without unwatching (closing ends the watch too).
    void close(Socket socket);

    Transfer receive(Socket socket, std::span<char> into);
    Transfer send(Socket socket, std::string_view bytes);
    // No more output: the client sees end of file while it can still send.
    void shutdown_output(Socket socket);

    // From any thread: the next wait reports kWakeTag.
    void wake();
    // On the loop's thread, after kWakeTag was reported.
    void clear_wake();

private:
    SocketLoop() = default;
    int listen_fd_ = -1;
    int wait_fd_ = -1;
    int wake_fd_ = -1;
    int port_ = 0;
    std::vector<Ready> ready_;
};

}  // namespace pocavel::platform
