#pragma once

#include <QString>

#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "AvahiQtPoll.h"
#include "ServiceFinder.h"

struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

namespace sonarix {

/// Finds the program's search services (DNS-SD type kServiceType) through the
/// Avahi daemon on the system bus, on the Qt event loop (AvahiQtPoll): while
/// started, each announced service is resolved once to its host name and port,
/// then told by found; a service gone from every interface and protocol is told
/// by lost. While stopped there is no Avahi client, so nothing runs. Without a
/// system bus or a daemon nothing is found; a daemon that starts later, or
/// comes back, is browsed from then on.
class ServiceBrowser final : public ServiceFinder {
  Q_OBJECT

 public:
  /// Names the DNS-SD service type the search service announces.
  static constexpr const char* kServiceType = "_sonarix._tcp";

  explicit ServiceBrowser(QObject* parent = nullptr);
  ~ServiceBrowser() override;

  void start() override;
  void stop() override;

  /// Whether it is started (an Avahi client exists, connected or waiting for the daemon).
  bool isStarted() const { return client_ != nullptr; }

 private:
  /// Identifies one announcement of a service: on one interface, by one protocol, in one
  /// domain.
  using Instance = std::tuple<int, int, QString, QString>;  // interface, protocol, name, domain

  /// Lets Avahi's callbacks, with Avahi's types, live in the source file.
  friend struct ServiceBrowserCallbacks;

  void browse(AvahiClient* client);
  void appeared(const Instance& instance, const char* type);
  void vanished(const Instance& instance);
  void resolvedAt(const Instance& instance, const QString& address);
  /// Frees the browser and the resolvers; when tell is true, emits lost for every service
  /// told.
  void forgetAll(bool tell);

  AvahiQtPoll poll_;
  AvahiClient* client_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;
  std::map<Instance, AvahiServiceResolver*> resolving_;
  /// These hold the announcements of each service name and the address told for it.
  std::map<QString, std::set<Instance>> instances_;
  std::map<QString, QString> told_;
};

}  // namespace sonarix
