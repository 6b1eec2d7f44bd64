#pragma once

#include <QObject>

#include <memory>

#include "FetchProtocol.h"
#include "HelperChannel.h"
#include "HttpSettings.h"
#include "TransferSink.h"

namespace sonarix {

class CurlTransfer;

/// Does the fetch process's work: the commands read from in run on libcurl in this
/// process, and what each run learns is written to out as it comes
/// (FetchProtocol.h). The end of the input, or input that breaks the protocol,
/// drops the run under way and emits finished.
class FetchService final : public QObject, private TransferSink {
  Q_OBJECT

 public:
  FetchService(int in, int out, QObject* parent = nullptr);
  ~FetchService() override;

 Q_SIGNALS:
  /// No more commands will come: the process may end.
  void finished();

 private:
  void finish();
  bool carry(const HelperMessage& command);
  void reportEnd(const FetchEnd& end);

  void bodyBegins(qint64 announced) override;
  void bodyBlock(const char* data, qsizetype size) override;
  void ended(const FetchEnd& end) override;
  void stillWaiting() override;
  void settled() override {}

  HelperChannel channel_;
  HttpSettings settings_;
  std::unique_ptr<CurlTransfer> transfer_;
  bool running_ = false;
};

}  // namespace sonarix
