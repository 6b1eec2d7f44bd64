#pragma once

namespace sonarix::e2e {

/// Moves the calling thread, and every process and thread it starts from now
/// on, into a network namespace of its own with only a loopback interface, so
/// that a test can listen on a fixed port whatever else runs on the machine. It
/// must be called before any other thread exists. It returns false when the
/// system does not allow it (no privilege); the test then shares the machine's
/// network.
bool enterPrivateNetwork();

}  // namespace sonarix::e2e
