// The network transport in one include: runtime, send queue, client socket, proxy socket, timer.
#pragma once

#include "net/Runtime.h"
#include "net/NetBuffer.h"
#include "net/ClSock.h"
#include "net/ProxySock.h"
#include "net/MyTimer.h"
