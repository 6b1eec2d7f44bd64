#pragma once

#include <QString>
#include <QStringView>

#include <array>

#include "SearchServer.h"

namespace sonarix {

/// Names one value of the settings store: its section, its name and the text a read
/// yields when the value is missing.
struct StoredValue {
  QStringView section;
  QStringView name;
  QStringView defaultText;

  friend bool operator==(const StoredValue& a, const StoredValue& b) {
    return a.section == b.section && a.name == b.name;
  }
};

/// Holds a text to be stored under one value.
struct StoredText {
  StoredValue value;
  QString text;
};

/// Stores the past queries as one text: every item followed by CR LF.
inline constexpr StoredValue kHistoryValue{u"Search", u"History", u""};
/// Stores the proxy host as typed.
inline constexpr StoredValue kProxyValue{u"Settings", u"Proxy", u""};
/// Stores the proxy port as typed (text, never a number).
inline constexpr StoredValue kProxyPortValue{u"Settings", u"ProxyPort", u""};
/// Stores whether the proxy is switched on: kProxyEnabledText or kProxyDisabledText.
inline constexpr StoredValue kProxyEnableValue{u"Settings", u"ProxyEnable", u"False"};

/// Stores the search service's address as typed: host[:port], an IPv6 host in
/// brackets (parseServiceAddress); it defaults to the service built in.
inline constexpr StoredValue kServiceAddressValue{
    u"Server", u"Address",
    QStringView(kSearchServerHostUtf16.data(), qsizetype(kSearchServerHostUtf16.size()))};
/// Stores the access key the search service asks of the program, as typed; empty means
/// none.
inline constexpr StoredValue kServiceKeyValue{u"Server", u"Key", u""};

/// These are the two words of kProxyEnableValue; only exactly the first one reads as on.
inline constexpr QStringView kProxyEnabledText = u"True";
inline constexpr QStringView kProxyDisabledText = u"False";

/// Lists every value the program stores, in the order the exit writes them.
inline constexpr std::array<StoredValue, 6> kAllStoredValues{
    kHistoryValue,     kProxyValue,          kProxyPortValue,
    kProxyEnableValue, kServiceAddressValue, kServiceKeyValue};

}  // namespace sonarix
