/*
 * Publishes one service over DNS-SD through Avahi and keeps it published while the object lives.
 * The constructor sets up the client and starts Avahi's thread; from then on the callbacks do the
 * work. The client callback adds the service once the daemon is running, and the group callback
 * reports the outcome or tries again under another name. The destructor has to stop the thread
 * before it frees what the callbacks use.
 */
#include "Announcement.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

namespace sonarix {

// Avahi keeps a raw pointer to this object as the callbacks' user data, so it must stay at one
// address until the client is freed. The heap allocation behind parts_ ensures that.
struct Announcement::Parts {
  std::string name;
  int port = 0;
  Log log;
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  bool started = false;

  void say(const std::string& line) const {
    if (log) log("sonarix-server: " + line);
  }

  // Takes the name Avahi suggests after a collision ("Sonarix на alpha #2").
  void rename() {
    // Avahi allocates the suggested name, so it is copied into name before avahi_free releases it.
    char* next = avahi_alternative_service_name(name.c_str());
    say("the name «" + name + "» is taken on the network; announcing as «" + next + "»");
    name = next;
    avahi_free(next);
  }

  // Adds the service to the entry group and commits it; runs on Avahi's thread.
  void announce(AvahiClient* c) {
    // The client comes in as a parameter because avahi_client_new may run the callback before it
    // returns, when the client field is still null. The group is made once and reused after each
    // reset.
    if (group == nullptr) group = avahi_entry_group_new(c, &Parts::onGroup, this);
    if (group == nullptr) {
      say(std::string("cannot announce the service: ") + avahi_strerror(avahi_client_errno(c)));
      return;
    }
    for (;;) {
      const int rc = avahi_entry_group_add_service(
          group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
          name.c_str(), kServiceType, nullptr, nullptr, static_cast<std::uint16_t>(port),
          "path=/search.php", nullptr);
      // Here the name clashes with a service already registered on this host. A clash with another
      // machine shows up only after the commit, through onGroup.
      if (rc == AVAHI_ERR_COLLISION) {
        rename();
        avahi_entry_group_reset(group);
        continue;
      }
      if (rc < 0 || (avahi_entry_group_commit(group)) < 0) {
        say(std::string("cannot announce the service: ") + avahi_strerror(avahi_client_errno(c)));
        avahi_entry_group_reset(group);
      }
      return;
    }
  }

  static void onGroup(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self) {
    auto& parts = *static_cast<Parts*>(self);
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        parts.say("announced on the network as «" + parts.name + "» (" + kServiceType + ", port " +
                  std::to_string(parts.port) + ")");
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        parts.rename();
        // The reset empties the group so that announce can add the service again under the new
        // name.
        avahi_entry_group_reset(g);
        parts.announce(avahi_entry_group_get_client(g));
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        parts.say(std::string("the announcement failed: ") +
                  avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))));
        break;
      default:
        break;
    }
  }

  static void onClient(AvahiClient* c, AvahiClientState state, void* self) {
    auto& parts = *static_cast<Parts*>(self);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        parts.announce(c);
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host's own name is being settled; the service is announced again once it runs.
        if (parts.group != nullptr) avahi_entry_group_reset(parts.group);
        break;
      case AVAHI_CLIENT_FAILURE:
        parts.say(std::string("avahi-daemon went away (") + avahi_strerror(avahi_client_errno(c)) +
                  "); the service is no longer announced");
        break;
      default:
        break;
    }
  }
};

Announcement::Announcement(std::string name, int port, Log log)
    : parts_(std::make_unique<Parts>()) {
  Parts& parts = *parts_;
  parts.name = std::move(name);
  parts.port = port;
  parts.log = std::move(log);
  parts.poll = avahi_threaded_poll_new();
  if (parts.poll == nullptr) {
    parts.say("cannot start Avahi's loop; the service is not announced");
    return;
  }
  int error = 0;
  parts.client =
      avahi_client_new(avahi_threaded_poll_get(parts.poll), static_cast<AvahiClientFlags>(0),
                       &Parts::onClient, &parts, &error);
  // With no flags given, avahi_client_new fails at once when the daemon is absent. The loop is
  // then never started, and the destructor frees just the poll.
  if (parts.client == nullptr) {
    parts.say(std::string("no avahi-daemon to announce the service on the network (") +
              avahi_strerror(error) + "); it serves all the same");
    return;
  }
  parts.started = avahi_threaded_poll_start(parts.poll) == 0;
}

Announcement::~Announcement() {
  Parts& parts = *parts_;
  // Stopping waits for Avahi's thread to end, so no callback can run during the frees below. The
  // client goes before the poll because it is built on the poll's API.
  if (parts.started) avahi_threaded_poll_stop(parts.poll);
  // Freeing the client frees its entry group and withdraws the announcement.
  if (parts.client != nullptr) avahi_client_free(parts.client);
  if (parts.poll != nullptr) avahi_threaded_poll_free(parts.poll);
}

std::string defaultServiceName(std::string_view hostName) {
  return "Sonarix на " + std::string(hostName.empty() ? "localhost" : hostName);
}

}  // namespace sonarix
