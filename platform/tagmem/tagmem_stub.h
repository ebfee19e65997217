// Control of the in-process stand-in of the ID-ROM driver, for tests.
//
// Each of the three nodes is one bus. A test puts ROMs on a bus as the
// cards' ROMs hold them (pages with their CRC bytes, Seal() computes them);
// the stand-in answers the four requests as the driver does:
//  - a discovery lists the ROMs of the bus whose every page passes its CRC
//    check, in the order the test gave, indexed from 0; a ROM code listed
//    once is passed over after that. ROMs at the platform positions (any
//    location but the connector) are found only when no ROM is found at the
//    connector. The count is written back;
//  - a lite discovery scans the connector only, and only while the bus's
//    list is empty; with a list it writes 0 and fails with EINVAL;
//  - get-info finds the list's entry by ROM code, or by index when the
//    record's ROM code is 0, and writes it back whole; when nothing matches
//    it writes back an all-zero record and fails with EPERM;
//  - a write programs all 16 pages (bytes 0 to 29 from the record, the
//    page's CRC computed anew) of the ROM the record names: by ROM code, or
//    the first ROM at the record's location when its code is 0. A location
//    above 11, or no such ROM, fails with EPERM. The list is not updated:
//    get-info returns what the last discovery read.
// A bus has one opener at a time (a second open fails with EBUSY). A null
// record fails with EFAULT, any other request with EINVAL.
//
// When the environment's TAGMEM_KERNEL_SOCKET names a socket, none of this
// answers: the three calls go to the driver module itself, loaded in the
// stand-in kernel layer of a test's process that serves the nodes there
// (kstub::NodeServer; kernel_nodes.h). The test then runs the programs
// over the one-wire ROM models of that process.
#ifndef PLATFORM_TAGMEM_TAGMEM_STUB_H
#define PLATFORM_TAGMEM_TAGMEM_STUB_H

#include <modid/midinfo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tagstub {

struct Rom {
    uint32_t location = MID_LOCATION_CONNECTOR;
    uint64_t romCode = 0;
    uint8_t pages[MID_PAGES][MID_PAGE_SIZE] = {};
};

// The CRC-16 of a page's first 30 bytes (reflected polynomial 0xA001,
// initial value 0), as the driver checks and programs it.
uint16_t PageCrc(const uint8_t page[MID_PAGE_SIZE]);

// Puts every page's CRC into its bytes 30 and 31, high byte first.
void Seal(Rom &rom);

// A readable ROM whose content bytes differ from page to page and from one
// seed to another, sealed.
Rom MakeRom(uint32_t location, uint64_t romCode, uint8_t seed);

// A request as the driver received it, on which node.
struct LoggedRequest {
    std::string node;
    unsigned long request;
    std::vector<uint8_t> arg;  // the argument's bytes before the driver answered
};

// Back to a fresh driver: all three nodes present and empty, nothing
// discovered, nothing refused, empty log, no descriptor open.
void Reset();

// The ROMs on a node's bus (nothing discovered yet), and as they are now.
void SetRoms(const std::string &node, std::vector<Rom> roms);
const std::vector<Rom> &Roms(const std::string &node);

// The node no longer exists: opening it fails with ENOENT.
void RemoveNode(const std::string &node);

// Every request on the node fails with err from now on.
void RefuseRequests(const std::string &node, int err);

const std::vector<LoggedRequest> &RequestLog();

// Nodes opened and not closed yet.
unsigned OpenDescriptors();

// The board of a program run unchanged (environment, read by the stand-in
// only): when TAGMEM_SIM_BOARD names a file, the process's driver starts
// with the ROMs and lists kept there, and stores them back after every
// discovery and write, as the driver keeps them between programs. A test
// writes that file from the stand-in's state, and reads it back after the
// program, with these two (false when the file cannot be written or is not
// one of theirs).
bool SaveBoard(const std::string &path);
bool LoadBoard(const std::string &path);

}  // namespace tagstub

#endif
