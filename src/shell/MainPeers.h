#pragma once

namespace sonarix {

class TFormResults;
class TFormOptions;
class TFormAbout;

/// The windows the main window works with. They are created after it, so it
/// reaches them through this interface; by the time any handler runs they exist.
class MainPeers {
 public:
  virtual ~MainPeers() = default;
  virtual TFormResults& FormResults() = 0;
  virtual TFormOptions& FormOptions() = 0;
  virtual TFormAbout& FormAbout() = 0;
};

}  // namespace sonarix
