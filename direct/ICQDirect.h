// Direct (peer-to-peer) connections in one include: framer, frame readers, connection,
// manager.
#pragma once

#include "direct/DirectFramer.h"
#include "direct/DirectFrames.h"
#include "direct/DirectClient.h"
#include "direct/DirectManager.h"
