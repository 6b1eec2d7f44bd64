#pragma once

#include <QString>
#include <QStringList>

#include "SearchQuery.h"

namespace sonarix {

/// Holds the contents of the main window's controls: the past queries, the query typed,
/// the kind of search and the category. A form made with only its history
/// given is the idle window's.
struct SearchForm {
  QStringList history;
  QString text;
  SearchMode mode = SearchMode::ForName;
  SearchCategory category = SearchCategory::WhereMP3;
};

}  // namespace sonarix
