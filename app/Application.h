// The wizard's application-wide settings: its name, version and desktop entry.
#pragma once

namespace icq::app {

/// Names the running application "Caldrin", with the project's version and the desktop
/// entry caldrin.desktop. No display name is set: Qt would append it to the title of every
/// window, and the message boxes carry their captions exactly.
void SetUpApplication();

}  // namespace icq::app
