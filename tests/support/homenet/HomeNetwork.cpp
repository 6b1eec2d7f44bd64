/*
 * Builds a small Ethernet from Linux namespaces by running the ip tool: the constructor makes a
 * switch host with a bridge, and addHost() plugs further hosts into it. runIn() turns a failed
 * command into an exception, so setup stops at the first step that does not work.
 */
#include "support/homenet/HomeNetwork.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/homenet/HostProcess.h"

namespace sonarix::homenet {

namespace {

void runIn(const Host& host, std::vector<std::string> argv) {
  const std::string command = [&] {
    std::string text;
    for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + arg;
    return text;
  }();
  const auto [rc, output] = runProgram({std::move(argv), {}, {}, {}, &host});
  // A command that ran out of time has no status, and an empty optional differs from 0 too.
  if (rc != 0)
    throw std::runtime_error("on " + host.name() + ": " + command + " failed: " + output);
}

}  // namespace

HomeNetwork::HomeNetwork(std::filesystem::path scratch) : scratch_(std::move(scratch)) {
  switch_ = std::make_unique<Host>("switch", scratch_);
  // Without snooping the bridge floods multicast to every port, as a home switch does.
  runIn(*switch_, {"ip", "link", "add", "br0", "type", "bridge", "mcast_snooping", "0"});
  runIn(*switch_, {"ip", "link", "set", "br0", "up"});
}

HomeNetwork::~HomeNetwork() {
  hosts_.clear();
  switch_.reset();
}

Host& HomeNetwork::addHost(const std::string& name, const std::vector<std::string>& addresses) {
  auto host = std::make_unique<Host>(name, scratch_);
  const std::string port = "port" + std::to_string(hosts_.size());
  // The peer appears as eth0 directly in the holder's namespace; the switch keeps the other end as
  // port0, port1 and so on.
  runIn(*switch_, {"ip", "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns",
                   std::to_string(host->holder())});
  runIn(*switch_, {"ip", "link", "set", port, "master", "br0"});
  runIn(*switch_, {"ip", "link", "set", port, "up"});
  for (const std::string& address : addresses) {
    runIn(*host, {"ip", "addr", "add", address, "dev", "eth0"});
    host->addAddress(address.substr(0, address.find('/')));
  }
  runIn(*host, {"ip", "link", "set", "eth0", "up"});
  hosts_.push_back(std::move(host));
  // The reference stays valid when hosts_ grows, since the vector moves only the pointers.
  return *hosts_.back();
}

bool HomeNetwork::available() {
  if (::geteuid() != 0) return false;
  // Tried in a child, so that the test itself stays in its own namespaces.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace sonarix::homenet
