// The packet toolkit: packet record and primitives, text helpers, lookup tables, the FLAP
// frame splitter and the builders of every request the client sends.
#pragma once

#include "icqworks/LookupTables.h"
#include "icqworks/PacketBuffer.h"
#include "icqworks/TextHelpers.h"
#include "icqworks/SignOnRequests.h"
#include "icqworks/LoggedInRequests.h"
#include "icqworks/DirectPackets.h"
#include "icqworks/MessageRequests.h"
#include "icqworks/ContactRequests.h"
#include "icqworks/DirectoryRequests.h"
#include "icqworks/FlapSplitter.h"
