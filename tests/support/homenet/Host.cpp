/*
 * Keeps a simulated computer alive as a forked holder process that does nothing but own
 * namespaces. The constructor forks the holder, learns over one pipe whether the namespaces were
 * made, and keeps the write end of a second pipe as a lifeline. Other programs then join through
 * the holder's /proc entries, so its pid must stay valid until they have stopped. startAvahi()
 * adds the daemons, and connect() borrows the network namespace for a single socket.
 */
#include "support/homenet/Host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/homenet/HostProcess.h"

namespace sonarix::homenet {

namespace {

// The host's system bus lets every program own and call anything: it carries only the test's
// own avahi-daemon and its clients.
constexpr const char* kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";

// avahi-daemon answers on eth0 alone, over IPv4, with no wide-area lookups and no records of the
// host but its address.
constexpr const char* kAvahiConfig = R"([server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
[reflector]
enable-reflector=no
[rlimits]
)";

constexpr auto kDaemonStart = std::chrono::seconds(20);

void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

Host::Host(std::string name, std::filesystem::path scratch)
    : name_(std::move(name)), scratch_(std::move(scratch)) {
  std::filesystem::create_directories(scratch_);
  int ready[2], life[2];
  // The ready pipe brings back one status byte; the life pipe carries no data, only its closing
  // counts. The child closes every descriptor from 5 up, its own copy of the lifeline's write end
  // among them, as that copy would keep its read from ever ending. O_CLOEXEC keeps the write end
  // out of programs the test starts.
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(life, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2() failed");
  const std::string hostName = name_;
  holder_ = ::fork();
  if (holder_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(life[0], 3);
    ::dup2(ready[1], 4);
    ::syscall(SYS_close_range, 5, ~0U, 0);
    // Stays 'n' unless every step succeeds, in this order. The mounts are made private before the
    // tmpfs covers /run, so that it does not spread to the machine's own mount namespace.
    char status = 'n';
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") == 0 &&
        ::mkdir("/run/dbus", 0755) == 0 && ::mkdir("/run/avahi-daemon", 0755) == 0 &&
        ::sethostname(hostName.data(), hostName.size()) == 0)
      status = 'y';
    (void)!::write(4, &status, 1);
    ::close(4);
    // The host lives until the test closes its end of the lifeline (or dies).
    char byte;
    while (::read(3, &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(life[0]);
  lifeline_ = life[1];
  char status = 'n';
  // With the parent's copy of the write end closed, a child that dies early gives end of file here
  // instead of a wait without end.
  const bool answered = ::read(ready[0], &status, 1) == 1;
  ::close(ready[0]);
  // Cleans up by hand, because the destructor does not run when the constructor throws.
  if (holder_ < 0 || !answered || status != 'y') {
    stopHolder();
    throw std::runtime_error("cannot make the namespaces of host " + name_);
  }
  // A new network namespace starts with its loopback down. The command joins through holder_, so
  // it can run only once the holder has reported success.
  const auto [rc, output] = runProgram({{"ip", "link", "set", "lo", "up"}, {}, {}, {}, this});
  if (rc != 0) throw std::runtime_error("cannot bring up lo on " + name_ + ": " + output);
}

Host::~Host() {
  // avahi-daemon is a client of the bus, so it goes first; the holder goes last.
  avahi_.reset();
  bus_.reset();
  stopHolder();
}

void Host::stopHolder() {
  if (lifeline_ >= 0) ::close(lifeline_);
  lifeline_ = -1;
  // The check matters beyond tidiness: kill() with -1 would signal every process this one may
  // signal. Resetting both members makes a second call do nothing.
  if (holder_ > 0) {
    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
  }
  holder_ = -1;
}

void Host::startAvahi() {
  // The host's name keeps the files of hosts that share a scratch directory apart. The daemons
  // read them inside the host, where /run is covered, so scratch_ must not lie under /run.
  const std::filesystem::path busConfig = scratch_ / (name_ + "-system-bus.conf");
  const std::filesystem::path avahiConfig = scratch_ / (name_ + "-avahi-daemon.conf");
  writeFile(busConfig, kBusConfig);
  writeFile(avahiConfig, kAvahiConfig);
  // Inherited addresses would lead the daemons to a bus of the test's environment rather than the
  // host's own.
  const std::vector<std::string> noBus = {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"};
  bus_ = std::make_unique<HostProcess>(
      ProcessOptions{{"dbus-daemon", "--config-file=" + busConfig.string(), "--nofork",
                      "--nopidfile", "--print-address"},
                     {},
                     noBus,
                     {},
                     this});
  // dbus-daemon prints its address once it listens.
  if (!bus_->lineWith("unix:", kDaemonStart))
    throw std::runtime_error("the system bus of " + name_ + " did not start");
  avahi_ = std::make_unique<HostProcess>(ProcessOptions{
      {"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", avahiConfig.string()},
      {},
      noBus,
      {},
      this});
  if (!avahi_->lineWith("Server startup complete", kDaemonStart)) {
    std::string log;
    for (const std::string& line : avahi_->seen()) log += line + "\n";
    throw std::runtime_error("avahi-daemon of " + name_ + " did not start:\n" + log);
  }
}

std::filesystem::path Host::fromOutside(const std::filesystem::path& path) const {
  // The strings are joined because the / operator would drop the left side before an absolute
  // path. With holder 4321, "/run/x" becomes "/proc/4321/root/run/x"; the path must be absolute.
  return "/proc/" + std::to_string(holder_) + "/root" + path.string();
}

int Host::connect(const std::string& address, int port) const {
  int fd = -1;
  const std::string netPath = "/proc/" + std::to_string(holder_) + "/ns/net";
  // A socket belongs to the network namespace of the thread that made it; this thread enters the
  // host's for the moment of making it.
  std::thread inside([&] {
    const int ns = ::open(netPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    const bool entered = ::setns(ns, CLONE_NEWNET) == 0;
    ::close(ns);
    if (!entered) return;
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(static_cast<std::uint16_t>(port));
      length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(static_cast<std::uint16_t>(port));
      length = sizeof *v6;
    } else {
      return;
    }
    const int s = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    // On Linux the send timeout also bounds connect(), so an address that never answers costs
    // about 10 seconds. Both limits stay on the socket that is returned.
    timeval timeout{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(s, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
      ::close(s);
      return;
    }
    // The socket keeps the host's namespace after this thread ends; the caller has to close it.
    fd = s;
  });
  inside.join();
  return fd;
}

}  // namespace sonarix::homenet
