// The four requests of the ID-ROM driver, one open, request and close each.
#include "modidlib.h"

#include <modid/tagmemio.h>

namespace {

const char *NodeOfBus(uint8_t bus) {
    switch (bus) {
        case MID_BUS_SM:
            return TAGMEM_NODE_SM;
        case MID_BUS_DIN:
            return TAGMEM_NODE_DIN;
        case MID_BUS_SYS:
            return TAGMEM_NODE_SYS;
        default:
            return nullptr;
    }
}

int Request(uint8_t bus, unsigned long request, void *arg) {
    const char *node = NodeOfBus(bus);
    if (node == nullptr || arg == nullptr) {
        return 0;
    }
    int fd = TagmemOpen(node);
    if (fd < 0) {
        return 0;
    }
    int result = TagmemIoctl(fd, request, arg);
    TagmemClose(fd);
    return result < 0 ? 0 : 1;
}

// Values 0 to 254 and values with bit 63 set name a ROM by its index, all
// others by its code. The tools and stored records rely on this rule, so a
// ROM whose code has bit 63 set is reached by its index only.
bool IsRomCode(uint64_t value) {
    const auto high = static_cast<int32_t>(static_cast<uint32_t>(value >> 32));
    const auto low = static_cast<uint32_t>(value);
    return high > 0 || (high == 0 && low > 254u);
}

}  // namespace

extern "C" int MidLibDiscover(uint8_t bus, uint8_t *count) {
    return Request(bus, TAGMEM_IOC_DISCOVER, count);
}

extern "C" int MidLibDiscoverLite(uint8_t bus, uint8_t *count) {
    return Request(bus, TAGMEM_IOC_DISCOVER_LITE, count);
}

extern "C" int MidLibGetMidInfo(uint8_t bus, uint64_t romCodeOrIndex, MidInfo *info) {
    if (info == nullptr) {
        return 0;
    }
    if (IsRomCode(romCodeOrIndex)) {
        info->romCode = romCodeOrIndex;
        info->index = 0;
    } else {
        info->romCode = 0;
        info->index = static_cast<uint8_t>(romCodeOrIndex);
    }
    return Request(bus, TAGMEM_IOC_GET_INFO, info);
}

extern "C" int MidLibSendMidInfo(uint8_t bus, const MidInfo *info) {
    // The driver only reads the record of a write.
    return Request(bus, TAGMEM_IOC_WRITE, const_cast<MidInfo *>(info));
}
