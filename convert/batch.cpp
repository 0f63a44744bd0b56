#include "convert/batch.h"

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "convert/headless.h"
#include "convert/report.h"
#include "platform/posix/posix_files.h"

namespace {

// A worker takes the number of a job and answers with the job's result; on
// the way it tells each name its temporary file gets, so that the parent
// can remove that file when the worker is lost. A sequenced-packet socket
// keeps each message whole.
enum class Told : uint8_t { Answer, TemporaryNamed };

constexpr size_t TemporaryNameSize = 32;

struct Message {
    Told told;
    uint32_t job;
    Result result;                   // Answer
    char name[TemporaryNameSize];    // TemporaryNamed: the name in the output's folder
};

struct Worker {
    pid_t pid = -1;
    int socket = -1;
    bool busy = false;
    uint32_t job = 0;
    std::string temporary;  // the last name its temporary file got, for the job it holds
};

// The worker's side: its socket and job, for the temporary file's names.
int WorkerSocket = -1;
uint32_t WorkerJob = 0;

void tellTemporary(const char* name) {
    Message message{Told::TemporaryNamed, WorkerJob, {}, {}};
    if (std::strlen(name) >= sizeof message.name) return;
    std::strcpy(message.name, name);
    send(WorkerSocket, &message, sizeof message, MSG_NOSIGNAL);
}

// A worker told to quit ends by the signal it was sent, for its parent to
// name (without a core file, for SIGQUIT).
[[noreturn]] void quitWorker() {
    const int signal = headless::quitSignal();
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::signal(signal, SIG_DFL);
    raise(signal);
    _exit(1);
}

[[noreturn]] void serve(int socket, const std::vector<BatchJob>& jobs, pid_t parent) {
    headless::becomeWorker(parent);
    WorkerSocket = socket;
    posix_files::watchTemporaryNames(tellTemporary);
    for (;;) {
        uint32_t job;
        const ssize_t got = recv(socket, &job, sizeof job, 0);
        if (headless::quitSignal() != 0) quitWorker();
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(sizeof job) || job >= jobs.size()) _exit(0);
        WorkerJob = job;
        const Message answer{Told::Answer, job, convertPicture(jobs[job].conversion), {}};
        if (headless::quitSignal() != 0) quitWorker();
        if (send(socket, &answer, sizeof answer, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof answer)) _exit(0);
    }
}

bool start(Worker& worker, std::vector<Worker>& all, const std::vector<BatchJob>& jobs) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        for (const Worker& other : all) {
            if (other.socket >= 0) close(other.socket);
        }
        serve(ends[1], jobs, parent);
    }
    close(ends[1]);
    worker.pid = pid;
    worker.socket = ends[0];
    worker.busy = false;
    worker.temporary.clear();
    return true;
}

bool hand(Worker& worker, uint32_t job) {
    if (send(worker.socket, &job, sizeof job, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof job)) return false;
    worker.busy = true;
    worker.job = job;
    return true;
}

// The folder part of an output name, with its "/" ("" for none).
std::string folderOf(const std::string& output) {
    const size_t slash = output.rfind('/');
    return slash == std::string::npos ? "" : output.substr(0, slash + 1);
}

// Ends a worker whose socket closed or failed, or that was told to stop;
// removes the temporary file it named for a job it held and did not answer
// (gone already when the worker removed it itself or renamed it into
// place). Its status.
int reap(Worker& worker, const std::vector<BatchJob>& jobs) {
    close(worker.socket);
    worker.socket = -1;
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    worker.pid = -1;
    if (worker.busy && !worker.temporary.empty()) {
        unlink((folderOf(jobs[worker.job].output) + worker.temporary).c_str());
    }
    worker.temporary.clear();
    return status;
}

// Stops every worker at a quit signal and waits for each: none writes on
// after the run.
void stopAll(std::vector<Worker>& workers, const std::vector<BatchJob>& jobs) {
    for (Worker& worker : workers) {
        if (worker.pid > 0) kill(worker.pid, SIGTERM);
    }
    for (Worker& worker : workers) {
        if (worker.pid > 0) reap(worker, jobs);
    }
}

}  // namespace

bool runBatch(std::vector<BatchJob>& jobs, bool progress, bool verbose) {
    RunReport report(jobs.size(), progress, verbose);
    const std::vector<uint32_t> queue = report.start(jobs);
    size_t next = 0;
    auto convertHere = [&](uint32_t job) {
        const Result result = convertPicture(jobs[job].conversion);
        if (headless::quitSignal() == 0) report.settle(jobs[job], result);
    };

    const size_t count = std::min<size_t>(usableCores(), queue.size());
    std::vector<Worker> workers(count > 1 ? count : 0);
    for (Worker& worker : workers) {
        if (!start(worker, workers, jobs)) break;
    }
    for (Worker& worker : workers) {
        if (worker.socket < 0 || next >= queue.size()) continue;
        if (hand(worker, queue[next])) {
            ++next;
        } else {
            reap(worker, jobs);
        }
    }

    for (;;) {
        if (headless::quitSignal() != 0) {
            stopAll(workers, jobs);
            report.stop();
            return false;
        }
        std::vector<pollfd> watched;
        std::vector<Worker*> owners;
        for (Worker& worker : workers) {
            if (worker.socket >= 0 && worker.busy) {
                watched.push_back(pollfd{worker.socket, POLLIN, 0});
                owners.push_back(&worker);
            }
        }
        if (watched.empty()) break;
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            Worker& worker = *owners[i];
            Message message;
            const ssize_t got = recv(worker.socket, &message, sizeof message, 0);
            if (got < 0 && errno == EINTR) continue;
            const bool whole = got == static_cast<ssize_t>(sizeof message) && message.job == worker.job;
            if (whole && message.told == Told::TemporaryNamed) {
                message.name[sizeof message.name - 1] = 0;
                worker.temporary = message.name;
                continue;
            }
            if (whole && message.told == Told::Answer) {
                worker.busy = false;
                worker.temporary.clear();
                report.settle(jobs[message.job], message.result);
            } else {
                // The worker ended in the middle of a picture: that picture
                // fails, and a new worker takes its place.
                const uint32_t job = worker.job;
                const int status = reap(worker, jobs);
                worker.busy = false;
                if (headless::quitSignal() != 0) continue;
                report.refuse(jobs[job], WIFSIGNALED(status) ? "conversion ended by signal " + std::to_string(WTERMSIG(status))
                                                : "conversion ended unexpectedly");
                if (next < queue.size()) start(worker, workers, jobs);
            }
            if (worker.socket >= 0 && !worker.busy && next < queue.size()) {
                if (hand(worker, queue[next])) {
                    ++next;
                } else {
                    reap(worker, jobs);
                }
            }
        }
    }

    // What no worker took (none could be started, or every one was lost) is
    // converted in this process.
    for (; next < queue.size() && headless::quitSignal() == 0; ++next) convertHere(queue[next]);
    for (Worker& worker : workers) {
        if (worker.socket >= 0) reap(worker, jobs);
    }
    if (headless::quitSignal() != 0) {
        report.stop();
        return false;
    }
    return report.finish();
}
