// The network transport in one include: send queue, client socket, proxy settings and
// negotiation, proxy socket, timer, system error texts.
#pragma once

#include "net/NotifyTypes.h"
#include "net/NetBuffer.h"
#include "net/ClSock.h"
#include "net/ListenSock.h"
#include "net/ProxySettings.h"
#include "net/SocksNegotiation.h"
#include "net/ProxySock.h"
#include "net/MyTimer.h"
#include "net/SystemError.h"
