// The client library's server side in one include: frame stream and client object.
#pragma once

#include "client/ICQNet.h"
#include "client/Client.h"
