#pragma once

#include <QString>
#include <QStringView>

#include <array>

#include "SearchServer.h"

namespace sonarix {

/// One value of the settings store: its section, its name and the text a read
/// yields when the value is missing.
struct StoredValue {
  QStringView section;
  QStringView name;
  QStringView defaultText;

  friend bool operator==(const StoredValue& a, const StoredValue& b) {
    return a.section == b.section && a.name == b.name;
  }
};

/// A text to be stored under one value.
struct StoredText {
  StoredValue value;
  QString text;
};

/// The past queries, one text: every item followed by CR LF.
inline constexpr StoredValue kHistoryValue{u"Search", u"History", u""};
/// The proxy host as typed.
inline constexpr StoredValue kProxyValue{u"Settings", u"Proxy", u""};
/// The proxy port as typed (text, never a number).
inline constexpr StoredValue kProxyPortValue{u"Settings", u"ProxyPort", u""};
/// Whether the proxy is switched on: kProxyEnabledText or kProxyDisabledText.
inline constexpr StoredValue kProxyEnableValue{u"Settings", u"ProxyEnable", u"False"};

/// The search service's address as typed: host[:port], an IPv6 host in
/// brackets (parseServiceAddress); the service built in by default.
inline constexpr StoredValue kServiceAddressValue{
    u"Server", u"Address",
    QStringView(kSearchServerHostUtf16.data(), qsizetype(kSearchServerHostUtf16.size()))};
/// The access key the search service asks of the program, as typed; none when empty.
inline constexpr StoredValue kServiceKeyValue{u"Server", u"Key", u""};

/// The two words of kProxyEnableValue; only exactly the first one reads as on.
inline constexpr QStringView kProxyEnabledText = u"True";
inline constexpr QStringView kProxyDisabledText = u"False";

/// Every value the program stores, in the order the exit writes them.
inline constexpr std::array<StoredValue, 6> kAllStoredValues{kHistoryValue,        kProxyValue,
                                                            kProxyPortValue,      kProxyEnableValue,
                                                            kServiceAddressValue, kServiceKeyValue};

}  // namespace sonarix
