// Push fan-out on one machine: N subscribed devices (unthreaded libmosquitto clients, driven by one
// epoll loop per worker process, so the load tool adds no thread per device; several processes
// because each device costs three descriptors and the open-file limit may not be raised far
// enough for one), and for each round the time from
// the start of POST /push/send to the moment the last device has the message, beside the broker's
// own time from a direct publish (by the gateway's account) to the last delivery. Rounds alternate
// between the two; the report gives the medians and their ratio.
//
//   push_fanout --broker-port P --server-port Q --clients 1000,10000 --rounds 5
//   (KEYFINCH_PUSH_SERVER_KEY, KEYFINCH_BROKER_USERNAME, KEYFINCH_BROKER_PASSWORD from the environment)
#include <arpa/inet.h>
#include <fmt/format.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Every device subscribes here and the reference publisher sends here, so both kinds of round end
// at the same subscriptions.
constexpr const char* kTopic = "keyfinch/topics/bench";

// One simulated client. libmosquitto and epoll both hold its raw address, so a Device must not
// move or be freed while its client is in use; Fleet therefore keeps each one on the heap.
struct Device {
    mosquitto* client = nullptr;
    // The client's socket, kept so that Turn can change the events epoll reports for it.
    int fd = -1;
    bool connected = false;
    bool subscribed = false;
    // Mirrors whether EPOLLOUT is registered for fd; starts true because Grow registers both
    // directions.
    bool wantsWrite = true;
    std::string waitingFor;  // the marker of the current round's message
    // Set by the first message that carries the marker, and cleared by Expect before the next
    // round.
    std::optional<Clock::time_point> got;
};

// An unset variable and an empty one look the same to the caller, which lets main reject both with
// one check.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Each device takes a socket and libmosquitto's wake-up socket pair: three descriptors.
void RaiseOpenFileLimit(int devices) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // For 3000 devices this asks for 3000 * 3 + 256 = 9256; the 256 leaves room for pipes, epoll
    // and standard streams.
    const rlim_t wanted = static_cast<rlim_t>(devices) * 3 + 256;
    if (limit.rlim_max < wanted) {
        rlimit raised{wanted, wanted};
        // Raising the hard limit takes privilege. On failure the old limit stays in place and the
        // run goes on with it.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    // The soft limit may go up to the hard one without privilege. It is read back afterwards so
    // that the printed figure is the one in force.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    fmt::print("open-file limit: {}\n", static_cast<unsigned long long>(limit.rlim_cur));
}

// Takes a copy, so sorting leaves the caller's order alone. With an even count it picks the upper
// of the two middle values: of four, the third smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A blocking HTTP/1.1 POST to 127.0.0.1:port; the status, or 0 on failure.
int Post(int port, const std::string& path, const std::string& authorization, const std::string& body) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return 0;
    }
    // "Connection: close" matters: the read loop below ends only when the server closes the
    // connection.
    const std::string request = fmt::format(
        "POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: {}\r\n"
        "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
        path, authorization, body.size(), body);
    // A short write counts as failure rather than being continued; the request is one small
    // packet.
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return 0;
    }
    std::string reply;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = read(fd, chunk, sizeof(chunk))) > 0) {
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    int status = 0;
    // In "HTTP/1.1 200 OK" the status starts at offset 9, after "HTTP/1.1 ", and a reply longer
    // than 12 characters holds all three digits.
    if (reply.size() > 12) {
        status = std::atoi(reply.c_str() + 9);
    }
    return status;
}

// The devices of one worker process, all served by a single thread. Turn calls into libmosquitto,
// which runs the callbacks set in Grow, and those only set fields of their Device; Grow and
// AwaitAll keep turning until the fields show what they wait for. Because nothing runs
// concurrently, no field needs a lock.
class Fleet {
public:
    explicit Fleet(int brokerPort) : brokerPort_(brokerPort), epoll_(epoll_create1(0)) {}
    ~Fleet() {
        // Disconnect first, then one write to give the DISCONNECT packet a chance to leave, and
        // only then destroy the client, which still refers to its Device until that point.
        for (auto& device : devices_) {
            mosquitto_disconnect(device->client);
            mosquitto_loop_write(device->client, 1);
            mosquitto_destroy(device->client);
        }
        close(epoll_);
    }

    // Connects and subscribes `count` devices, a batch at a time so the listen queue never overflows.
    bool Grow(int count) {
        constexpr int kBatch = 500;
        // The next batch opens only after every device so far has subscribed. A count of zero or
        // less adds nothing and returns true.
        for (int start = 0; start < count; start += kBatch) {
            const int end = std::min(count, start + kBatch);
            for (int i = start; i < end; ++i) {
                auto device = std::make_unique<Device>();
                // A null id with a clean session lets each client have a generated id, so devices
                // do not push each other off the broker. The Device pointer comes back as `self`
                // in the callbacks.
                device->client = mosquitto_new(nullptr, true, device.get());
                mosquitto_connect_callback_set(device->client, [](mosquitto* m, void* self, int rc) {
                    if (rc == 0) {
                        static_cast<Device*>(self)->connected = true;
                        // Subscribing has to wait for the broker's acceptance, hence from inside
                        // the connect callback. QoS 1 matches the reference publish.
                        mosquitto_subscribe(m, nullptr, kTopic, 1);
                    }
                });
                mosquitto_subscribe_callback_set(device->client,
                                                 [](mosquitto*, void* self, int, int, const int*) {
                                                     static_cast<Device*>(self)->subscribed = true;
                                                 });
                mosquitto_message_callback_set(
                    device->client, [](mosquitto*, void* self, const mosquitto_message* m) {
                        auto* d = static_cast<Device*>(self);
                        // Keeps the first arrival, since QoS 1 may deliver a message twice, and
                        // ignores anything that comes before the first Expect.
                        if (d->got || d->waitingFor.empty()) {
                            return;
                        }
                        // The payload carries its length and no terminating null, so it must not
                        // be read as a C string.
                        const std::string_view payload(static_cast<const char*>(m->payload),
                                                       static_cast<std::size_t>(m->payloadlen));
                        // The marker sits somewhere inside JSON, so a substring search is enough
                        // for both message formats. Markers count up: a late "marker-9" does not
                        // match a wait for "marker-10", and by the time "marker-10" is sent no
                        // device waits for "marker-1" any more.
                        if (payload.find(d->waitingFor) != std::string_view::npos) {
                            d->got = Clock::now();
                        }
                    });
                // Starts the connection without waiting for the broker's answer, so the whole
                // batch can be under way at once; the handshake is completed by Turn.
                if (mosquitto_connect_async(device->client, "127.0.0.1", brokerPort_, 60) !=
                    MOSQ_ERR_SUCCESS) {
                    fmt::print(stderr, "connect failed: {}\n", std::strerror(errno));
                    return false;
                }
                device->fd = mosquitto_socket(device->client);
                epoll_event event{};
                // EPOLLOUT is needed from the start, as the handshake has data to send before
                // there is anything to read.
                event.events = EPOLLIN | EPOLLOUT;
                // Stays valid after the move into devices_ below: the unique_ptr moves, the Device
                // does not.
                event.data.ptr = device.get();
                epoll_ctl(epoll_, EPOLL_CTL_ADD, device->fd, &event);
                devices_.push_back(std::move(device));
            }
            // Each batch gets its own 60 seconds.
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            while (
                !std::all_of(devices_.begin(), devices_.end(), [](const auto& d) { return d->subscribed; })) {
                if (Clock::now() > deadline) {
                    fmt::print(stderr, "devices did not all subscribe in time\n");
                    return false;
                }
                Turn(10);
            }
        }
        return true;
    }

    // Also wakes the loop when the parent sends a command.
    void Watch(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = nullptr;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }

    // One pass of the event loop: reads and writes whatever is ready; true when a command came.
    bool Turn(int timeoutMs) {
        epoll_event events[1024];
        // Takes at most 1024 events a pass. The registration is level-triggered, so sockets left
        // over are reported again by the next call; an error gives -1 and the loop below is
        // skipped.
        const int n = epoll_wait(epoll_, events, 1024, timeoutMs);
        bool command = false;
        for (int i = 0; i < n; ++i) {
            auto* device = static_cast<Device*>(events[i].data.ptr);
            // Watch registers its descriptor with a null pointer, which tells it apart from the
            // devices.
            if (device == nullptr) {
                command = true;
                continue;
            }
            // Errors and hang-ups also go through the read call, so that libmosquitto notices the
            // broken connection itself.
            if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
                mosquitto_loop_read(device->client, 1);
            }
            if (events[i].events & EPOLLOUT) {
                mosquitto_loop_write(device->client, 1);
            }
            const bool wantsWrite = mosquitto_want_write(device->client);
            // EPOLLOUT stays on only while there is something to send. An idle socket is nearly
            // always writable, so leaving it on would make epoll_wait return at once and spin the
            // loop. Comparing first saves a system call per event.
            if (wantsWrite != device->wantsWrite) {
                device->wantsWrite = wantsWrite;
                epoll_event event{};
                event.events = EPOLLIN | (wantsWrite ? EPOLLOUT : 0u);
                event.data.ptr = device;
                epoll_ctl(epoll_, EPOLL_CTL_MOD, device->fd, &event);
            }
        }
        // Walking all devices is costly with thousands of them, so it happens at most about once a
        // second, well inside the 60 second keep-alive.
        if (timeoutMs > 0 && Clock::now() - lastMisc_ > std::chrono::seconds(1)) {
            lastMisc_ = Clock::now();
            for (auto& d : devices_) {
                mosquitto_loop_misc(d->client);  // keep-alive pings
            }
        }
        return command;
    }

    // Arms all devices for one round. It must finish before the message is published, or an early
    // arrival would be dropped or its time erased.
    void Expect(const std::string& marker) {
        for (auto& device : devices_) {
            device->waitingFor = marker;
            device->got.reset();
        }
    }

    // Runs the loop until every device has the message; the time of the last arrival.
    std::optional<Clock::time_point> AwaitAll(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        std::size_t have = 0;
        while (Clock::now() < deadline) {
            Turn(5);
            have = static_cast<std::size_t>(std::count_if(devices_.begin(), devices_.end(),
                                                          [](const auto& d) { return d->got.has_value(); }));
            if (have == devices_.size()) {
                // A fleet without devices gets here on the first pass and returns the clock's
                // epoch. That is harmless to main, which takes the maximum with the round's start.
                Clock::time_point last{};
                for (const auto& device : devices_) {
                    last = std::max(last, *device->got);
                }
                return last;
            }
        }
        fmt::print(stderr, "only {} of {} devices got the message\n", have, devices_.size());
        return std::nullopt;
    }

    std::size_t Size() const { return devices_.size(); }

private:
    int brokerPort_;
    int epoll_;
    Clock::time_point lastMisc_ = Clock::now();
    std::vector<std::unique_ptr<Device>> devices_;
};

// The reference: the broker's own publish-to-delivery, by a client with the gateway's account.
class Publisher {
public:
    Publisher(int port, const std::string& user, const std::string& password) {
        client_ = mosquitto_new(nullptr, true, nullptr);
        mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
        // The connection is opened by this call; from then on libmosquitto's own thread does the
        // network work, so Publish need not run a loop.
        ok_ = mosquitto_connect(client_, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS &&
              mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
    }
    ~Publisher() {
        // The order counts: without force, mosquitto_loop_stop waits for the network thread to
        // end, and it ends only once the client has been disconnected.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    bool Ok() const { return ok_; }
    void Publish(const std::string& payload) {
        // Not retained, so devices that subscribe later, when the fleet grows, are not handed an
        // old message.
        mosquitto_publish(client_, nullptr, kTopic, static_cast<int>(payload.size()), payload.data(), 1,
                          false);
    }

private:
    mosquitto* client_ = nullptr;
    bool ok_ = false;
};

// The body for POST /push/send. The marker travels as the title, so a device recognises the
// message only if the server passes the title on. Doubled braces are fmt's escape for literal
// ones.
std::string Packet(const std::string& marker) {
    return fmt::format(
        R"({{"to":"/topics/bench","collapse_key":"type_a","notification":{{"body":"Fan-out test","title":"{}","sound":"default"}}}})",
        marker);
}

// A worker process: its share of the devices, commanded over a pipe, one line per command.
//   "grow N"        -> connect and subscribe up to N devices, answer "ok"
//   "expect MARKER" -> answer "ready", then "done NANOSECONDS" (steady clock of the last delivery) or "fail"
int WorkerMain(int commands, int answers, int brokerPort) {
    mosquitto_lib_init();
    Fleet fleet(brokerPort);
    fleet.Watch(commands);
    FILE* in = fdopen(commands, "r");
    const auto answer = [&](const std::string& line) {
        // Written straight to the pipe, not through a buffered stream, so the parent sees each
        // answer at once.
        const std::string text = line + "\n";
        (void)!write(answers, text.data(), text.size());
    };
    char buffer[256];
    // Also ends when the pipe reaches end of file.
    while (fgets(buffer, sizeof(buffer), in) != nullptr) {
        std::istringstream line(buffer);
        std::string command;
        line >> command;
        if (command == "grow") {
            int target = 0;
            line >> target;
            // N is the total wanted, not an increment: a worker holding 250 devices that is told
            // "grow 2500" adds 2250.
            answer(fleet.Grow(target - static_cast<int>(fleet.Size())) ? "ok" : "fail");
        } else if (command == "expect") {
            std::string marker;
            line >> marker;
            fleet.Expect(marker);
            // The parent publishes only after this line, when the markers are set. A message that
            // arrives before AwaitAll starts turning waits in its socket.
            answer("ready");
            const auto last = fleet.AwaitAll(std::chrono::seconds(30));
            // The raw tick count can be compared across processes because they share one machine's
            // steady clock.
            answer(last ? fmt::format("done {}", last->time_since_epoch().count()) : "fail");
        } else if (command == "quit") {
            break;
        }
    }
    mosquitto_lib_cleanup();
    return 0;
}

// The parent's end of one worker. The protocol is strictly one answer line per expected reply, so
// every Send must be matched by the right number of Answer calls, two for "expect", or later
// answers are read out of step.
struct Worker {
    pid_t pid = -1;
    int commands = -1;
    FILE* answers = nullptr;

    void Send(const std::string& line) const {
        const std::string text = line + "\n";
        (void)!write(commands, text.data(), text.size());
    }
    std::string Answer() const {
        char buffer[256];
        if (fgets(buffer, sizeof(buffer), answers) == nullptr) {
            // End of file means the worker is gone; reporting it as "fail" puts a crash on the
            // same path as a failed command.
            return "fail";
        }
        std::string text(buffer);
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int brokerPort = 0;
    int serverPort = 0;
    int rounds = 5;
    int perWorker = 3000;
    std::vector<int> sizes{1000, 10000};
    // Options come as name and value pairs; an unknown name is skipped along with its value, and a
    // last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--broker-port") {
            brokerPort = std::stoi(value);
        } else if (name == "--server-port") {
            serverPort = std::stoi(value);
        } else if (name == "--rounds") {
            rounds = std::stoi(value);
        } else if (name == "--devices-per-process") {
            perWorker = std::stoi(value);
        } else if (name == "--clients") {
            sizes.clear();
            for (std::size_t at = 0; at < value.size();) {
                const auto comma = value.find(',', at);
                // For "1000,10000" the first pass takes characters 0 to 3 and moves to 5. The
                // second finds no comma, so the length is huge and substr clips it to the end of
                // the string.
                sizes.push_back(std::stoi(value.substr(at, comma - at)));
                at = comma == std::string::npos ? value.size() : comma + 1;
            }
        }
    }
    const std::string key = Env("KEYFINCH_PUSH_SERVER_KEY");
    if (brokerPort == 0 || serverPort == 0 || key.empty() || sizes.empty()) {
        fmt::print(
            stderr,
            "usage: push_fanout --broker-port P --server-port Q [--clients 1000,10000] [--rounds 5]\n");
        return 2;
    }
    const int largest = *std::max_element(sizes.begin(), sizes.end());
    // Done before forking, because the workers inherit the limit. No process holds more than
    // perWorker devices, so that is the most it has to allow for.
    RaiseOpenFileLimit(std::min(largest, perWorker));

    // Rounds up: 10000 devices at 3000 per process need 4 workers. The number is set by the
    // largest size and stays the same for the smaller ones.
    const int workerCount = (largest + perWorker - 1) / perWorker;
    std::vector<Worker> workers;
    for (int w = 0; w < workerCount; ++w) {
        int down[2];
        int up[2];
        if (pipe(down) != 0 || pipe(up) != 0) {
            return 1;
        }
        // The workers are forked before the reference publisher starts its network thread, since a
        // fork copies only the calling thread.
        const pid_t pid = fork();
        if (pid == 0) {
            close(down[1]);
            close(up[0]);
            // _exit leaves out the exit handlers and the stdio buffers copied from the parent,
            // which would otherwise print the parent's pending output again.
            _exit(WorkerMain(down[0], up[1], brokerPort));
        }
        close(down[0]);
        // With the parent's copy of the write end closed, a worker's death shows up as end of file
        // in Answer instead of blocking it.
        close(up[1]);
        workers.push_back(Worker{pid, down[1], fdopen(up[0], "r")});
    }
    mosquitto_lib_init();
    Publisher reference(brokerPort, Env("KEYFINCH_BROKER_USERNAME"), Env("KEYFINCH_BROKER_PASSWORD"));
    if (!reference.Ok()) {
        fmt::print(stderr, "the reference publisher cannot connect\n");
        return 1;
    }
    bool allWithin = true;
    bool allRatios = true;
    int markerNumber = 0;
    int status = 0;
    for (const int size : sizes) {
        for (int w = 0; w < workerCount; ++w) {
            // The first workers take the remainder: 1000 devices over 3 workers become 334, 333
            // and 333.
            const int share = size / workerCount + (w < size % workerCount ? 1 : 0);
            workers[w].Send(fmt::format("grow {}", share));
        }
        // Answers are read only after every worker has its command, so that they all connect their
        // devices in parallel.
        for (auto& worker : workers) {
            if (worker.Answer() != "ok") {
                fmt::print(stderr, "a worker could not connect its devices\n");
                return 1;
            }
        }
        std::vector<double> broker;
        std::vector<double> gateway;
        for (int round = 0; round < rounds + 1 && status == 0; ++round) {  // round 0 warms up
            // Taking both kinds in turn within a round spreads any drift in the machine's load
            // over both medians.
            for (const bool viaGateway : {false, true}) {
                const std::string marker = fmt::format("marker-{}", ++markerNumber);
                for (auto& worker : workers) {
                    worker.Send("expect " + marker);
                }
                // A barrier: the clock starts and the message goes out only once every device in
                // every worker is waiting for the marker.
                for (auto& worker : workers) {
                    (void)worker.Answer();  // "ready"
                }
                const auto started = Clock::now();
                int httpStatus = 0;
                if (viaGateway) {
                    // Waiting for the HTTP reply here does not lengthen the figure, as the workers
                    // stamp the arrivals themselves.
                    httpStatus = Post(serverPort, "/push/send", key, Packet(marker));
                } else {
                    reference.Publish(fmt::format(R"({{"message_id":"{}","notification":{{"title":"{}"}}}})",
                                                  marker, marker));
                }
                // Starting from the send time keeps the result from going negative.
                Clock::time_point last = started;
                bool delivered = true;
                for (auto& worker : workers) {
                    const std::string answer = worker.Answer();
                    if (!answer.starts_with("done ")) {
                        delivered = false;
                        continue;
                    }
                    last = std::max(last, Clock::time_point(Clock::duration(std::stoll(answer.substr(5)))));
                }
                if (!delivered || (viaGateway && httpStatus != 200)) {
                    fmt::print(stderr, "round failed (HTTP status {})\n", httpStatus);
                    status = 1;
                    // Leaves only the inner loop; the non-zero status then ends the rounds, and
                    // the check after them ends the sizes.
                    break;
                }
                const double ms = std::chrono::duration<double, std::milli>(last - started).count();
                if (round > 0) {
                    (viaGateway ? gateway : broker).push_back(ms);
                }
            }
        }
        if (status != 0) {
            break;
        }
        const double brokerMs = Median(broker);
        const double gatewayMs = Median(gateway);
        // A zero median would mean dividing by zero, so the ratio is given as 0 then.
        const double ratio = brokerMs > 0 ? gatewayMs / brokerMs : 0;
        // Once one size misses a goal the flag stays false for the run. The goals affect only the
        // printed verdict, not the exit status.
        allWithin = allWithin && gatewayMs <= 1000;
        allRatios = allRatios && ratio <= 1.2;
        fmt::print(
            "{:>6} devices: POST /push/send to last delivery {:8.1f} ms | broker publish to last delivery "
            "{:8.1f} ms | ratio {:.2f} (medians of {} rounds, {} load processes)\n",
            size, gatewayMs, brokerMs, ratio, rounds, workerCount);
        // Shows each size's result at once even when the output goes to a file or pipe.
        std::fflush(stdout);
    }
    for (auto& worker : workers) {
        // All workers are told to quit before the first wait, so they shut down side by side.
        worker.Send("quit");
    }
    for (auto& worker : workers) {
        waitpid(worker.pid, nullptr, 0);
    }
    if (status == 0) {
        fmt::print("goal: every device within 1 s: {}; at most 1.2x the broker's own time: {}\n",
                   allWithin ? "met" : "NOT met", allRatios ? "met" : "NOT met");
    }
    mosquitto_lib_cleanup();
    return status;
}
