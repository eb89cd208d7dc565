// Readers of the frames a peer sends: handshake opening, file set-up and file request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace icq {

/// Direct-connection commands (payload byte 0).
inline constexpr std::uint8_t DirectFileSetup = 0x00;
inline constexpr std::uint8_t DirectAck = 0x01;
inline constexpr std::uint8_t DirectPeerPacket = 0x02;
inline constexpr std::uint8_t DirectComplete = 0x03;
inline constexpr std::uint8_t DirectFileData = 0x06;
inline constexpr std::uint8_t DirectInit = 0xFF;

/// Payload bytes a handshake opening packet must hold: everything up to its cookie.
inline constexpr std::size_t DirectInitMinimum = 36;
/// Payload length of a file data packet that is not the last one of its file.
inline constexpr std::uint16_t FileDataFullLength = 2048;

/// The fields of a handshake opening packet, in host order (addresses as received).
struct TDirectInitFields {
  std::uint16_t Version = 0;
  std::uint16_t Rest = 0;  ///< bytes that follow, 43 in a well-formed packet
  std::uint32_t DestUIN = 0;
  std::uint32_t Port = 0;
  std::uint32_t SenderUIN = 0;
  std::uint32_t ExternalIP = 0;
  std::uint32_t InternalIP = 0;
  std::uint8_t Flag = 0;
  std::uint32_t PortAgain = 0;
  std::uint32_t Cookie = 0;
};

/// The fields of a file set-up packet.
struct TFileSetupFields {
  std::uint32_t Value1 = 0;
  std::uint32_t Value2 = 0;
  std::uint32_t Value3 = 0;
  std::string Name;
};

/// The fields of a file request (a peer packet on a file-transfer connection).
struct TFileRequestFields {
  std::string Name;
  std::uint32_t Value1 = 0;
  std::uint32_t Value2 = 0;
};

// Each reader takes a frame's payload (command byte first, Len bytes) and answers false
// when the payload is shorter than the packet's layout; it never reads past Len.

bool ReadDirectInit(const std::uint8_t* Payload, std::size_t Len, TDirectInitFields& Out);
bool ReadFileSetup(const std::uint8_t* Payload, std::size_t Len, TFileSetupFields& Out);
bool ReadFileRequest(const std::uint8_t* Payload, std::size_t Len, TFileRequestFields& Out);

}  // namespace icq
