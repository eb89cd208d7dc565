// The client library's server side in one include: frame stream, client object, and the
// text of the system error a client keeps (`SystemErrorText(Client.LastErrorCode)`).
#pragma once

#include "client/ICQNet.h"
#include "client/Client.h"
#include "net/SystemError.h"
