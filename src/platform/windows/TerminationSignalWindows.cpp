// Windows has no SIGTERM: the watch never fires.
#include "TerminationSignal.h"

namespace sonarix {

struct TerminationSignal::Pipe {};

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent), pipe_(new Pipe) {}

TerminationSignal::~TerminationSignal() = default;

}  // namespace sonarix
