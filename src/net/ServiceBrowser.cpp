#include "ServiceBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>

#include <array>
#include <string>

#include "ServiceAddress.h"

namespace sonarix {

namespace {

/// Returns the address a resolved service is asked at: its host name (NAME.local),
/// which follows the machine when its IP address changes, names the service as one of
/// the names it answers as, and needs no interface for an IPv6 link-local address; it
/// returns the IP address only when the name is not one the program takes.
QString addressOf(const char* hostName, const AvahiAddress* address, std::uint16_t port) {
  const std::string portText = ":" + std::to_string(port);
  if (hostName != nullptr && parseServiceAddress(std::string(hostName) + portText))
    return QString::fromUtf8(hostName) + QString::fromStdString(portText);
  if (address == nullptr) return {};
  std::array<char, AVAHI_ADDRESS_STR_MAX> text{};
  if (avahi_address_snprint(text.data(), text.size(), address) == nullptr) return {};
  const std::string ip(text.data());
  const std::string candidate =
      (address->proto == AVAHI_PROTO_INET6 ? "[" + ip + "]" : ip) + portText;
  return parseServiceAddress(candidate) ? QString::fromStdString(candidate) : QString();
}

}  // namespace

struct ServiceBrowserCallbacks {
  static void clientChanged(AvahiClient* client, AvahiClientState state, void* self) {
    auto* browser = static_cast<ServiceBrowser*>(self);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        browser->browse(client);
        break;
      case AVAHI_CLIENT_CONNECTING:
      case AVAHI_CLIENT_FAILURE:
        // The daemon went (or never came): what it told is gone with it. A
        // client made not to fail waits for it to come back (CONNECTING).
        browser->forgetAll(true);
        break;
      case AVAHI_CLIENT_S_REGISTERING:
      case AVAHI_CLIENT_S_COLLISION:
        break;
    }
  }

  static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                      AvahiBrowserEvent event, const char* name, const char* type,
                      const char* domain, AvahiLookupResultFlags, void* self) {
    auto* browser = static_cast<ServiceBrowser*>(self);
    switch (event) {
      case AVAHI_BROWSER_NEW:
        browser->appeared({interface, protocol, QString::fromUtf8(name), QString::fromUtf8(domain)},
                          type);
        break;
      case AVAHI_BROWSER_REMOVE:
        browser->vanished(
            {interface, protocol, QString::fromUtf8(name), QString::fromUtf8(domain)});
        break;
      case AVAHI_BROWSER_FAILURE:
        browser->forgetAll(true);
        break;
      case AVAHI_BROWSER_CACHE_EXHAUSTED:
      case AVAHI_BROWSER_ALL_FOR_NOW:
        break;
    }
  }

  static void resolved(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiResolverEvent event, const char* name, const char*, const char* domain,
                       const char* hostName, const AvahiAddress* address, std::uint16_t port,
                       AvahiStringList*, AvahiLookupResultFlags, void* self) {
    auto* browser = static_cast<ServiceBrowser*>(self);
    const ServiceBrowser::Instance instance{interface, protocol, QString::fromUtf8(name),
                                            QString::fromUtf8(domain)};
    browser->resolvedAt(
        instance, event == AVAHI_RESOLVER_FOUND ? addressOf(hostName, address, port) : QString());
  }
};

ServiceBrowser::ServiceBrowser(QObject* parent) : ServiceFinder(parent) {}

ServiceBrowser::~ServiceBrowser() {
  stop();
}

void ServiceBrowser::start() {
  if (client_ != nullptr) return;
  int error = 0;
  // The client's first state is told from inside avahi_client_new, before
  // client_ is set: the callbacks take the client they are given.
  client_ = avahi_client_new(poll_.api(), AVAHI_CLIENT_NO_FAIL,
                             &ServiceBrowserCallbacks::clientChanged, this, &error);
}

void ServiceBrowser::stop() {
  forgetAll(false);
  if (client_ != nullptr) avahi_client_free(client_);
  client_ = nullptr;
}

void ServiceBrowser::browse(AvahiClient* client) {
  if (browser_ != nullptr) return;
  browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kServiceType,
                                       nullptr, static_cast<AvahiLookupFlags>(0),
                                       &ServiceBrowserCallbacks::browsed, this);
}

void ServiceBrowser::appeared(const Instance& instance, const char* type) {
  const auto& [interface, protocol, name, domain] = instance;
  instances_[name].insert(instance);
  if (resolving_.count(instance) != 0) return;
  AvahiClient* client = avahi_service_browser_get_client(browser_);
  AvahiServiceResolver* resolver = avahi_service_resolver_new(
      client, interface, protocol, name.toUtf8().constData(), type, domain.toUtf8().constData(),
      AVAHI_PROTO_UNSPEC, static_cast<AvahiLookupFlags>(0), &ServiceBrowserCallbacks::resolved,
      this);
  if (resolver != nullptr) resolving_[instance] = resolver;
}

void ServiceBrowser::vanished(const Instance& instance) {
  const QString& name = std::get<2>(instance);
  if (const auto resolver = resolving_.find(instance); resolver != resolving_.end()) {
    avahi_service_resolver_free(resolver->second);
    resolving_.erase(resolver);
  }
  const auto known = instances_.find(name);
  if (known == instances_.end()) return;
  known->second.erase(instance);
  if (!known->second.empty()) return;
  instances_.erase(known);
  if (told_.erase(name) != 0) Q_EMIT lost(name);
}

void ServiceBrowser::resolvedAt(const Instance& instance, const QString& address) {
  // Resolves once per announcement: the resolver is let go once it has answered.
  if (const auto resolver = resolving_.find(instance); resolver != resolving_.end()) {
    avahi_service_resolver_free(resolver->second);
    resolving_.erase(resolver);
  }
  const QString& name = std::get<2>(instance);
  if (address.isEmpty() || instances_.count(name) == 0) return;
  QString& told = told_[name];
  if (told == address) return;
  told = address;
  Q_EMIT found(name, address);
}

void ServiceBrowser::forgetAll(bool tell) {
  for (const auto& [instance, resolver] : resolving_) avahi_service_resolver_free(resolver);
  resolving_.clear();
  if (browser_ != nullptr) avahi_service_browser_free(browser_);
  browser_ = nullptr;
  instances_.clear();
  const std::map<QString, QString> told = std::move(told_);
  told_.clear();
  if (tell)
    for (const auto& [name, address] : told) Q_EMIT lost(name);
}

}  // namespace sonarix
