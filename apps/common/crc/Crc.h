#pragma once

// Table-driven checksums shared by the bus, ring and serial code. Every routine carries its
// running value in and out, so a checksum over several pieces equals one over all of them.

#include <cstddef>
#include <cstdint>

// CRC-8, polynomial 0x07, not reflected, no final XOR. The start value selects the variant:
// 0 is CRC-8/SMBUS (the ring data), 0x72 the bootloader lines and the serial framing.
uint8_t crc8Update(uint8_t crc, uint8_t byte);
uint8_t crc8(uint8_t crc, const uint8_t* data, size_t length);

// CRC-16/ARC (polynomial 0x8005 reflected, no final XOR) with the running value kept with its
// two bytes swapped, the form the ring images store: start from 0; "123456789" gives 0x3DBB.
void crc16(uint16_t& crc, const void* data, size_t length);

// Reflected CRC-16 with polynomial 0x8408 (0x1021 reflected), no final XOR: the list checksum
// and, started from 0xFFFF and inverted at the end, CRC-16/X-25.
uint16_t crc16Ccitt(uint16_t crc, const uint8_t* data, size_t length);
uint16_t crc16X25(const uint8_t* data, size_t length);

// CRC-16/UMTS: polynomial 0x8005, most significant bit first, no final XOR; from 0,
// "123456789" gives 0xFEE8. The register of the lens-table checks of the radio link and of
// the lens table file records.
uint16_t crc16UmtsUpdate(uint16_t crc, uint8_t byte);
uint16_t crc16Umts(uint16_t crc, const uint8_t* data, size_t length);

// CRC-16/XMODEM: polynomial 0x1021, most significant bit first, no final XOR; from 0,
// "123456789" gives 0x31C3. The check of the radio module's firmware images.
uint16_t crc16Xmodem(uint16_t crc, const uint8_t* data, size_t length);

// The check of one lens table file record: the register above from 0, complemented at the
// end. "123456789" gives 0x0117, nothing at all 0xFFFF.
uint16_t recordCrc16(const uint8_t* data, size_t length);
