#pragma once

#include <cstdint>

#include "host/HxlTypes.h"
#include "host/TavoHostExport.h"

class Tavo_Picture;
class Tavo_Factory_Mode;
class Tavo_System_Database;
class Tavo_Network_Control;

// One entry of the input-source table; a nonzero first word marks a source that exists.
struct ST_INPUT_SOURCE_INFO {
    std::uint32_t u32Exist;
    std::uint32_t u32Reserved[2];
};
static_assert(sizeof(ST_INPUT_SOURCE_INFO) == 12);
static_assert(sizeof(ST_INPUT_SOURCE_INFO[HXL_INPUT_SOURCE_NUM]) == 45 * 12);

// Getters of the host's services.
class TAVO_HOST_API Tavo_Control_common {
public:
    static Tavo_Picture* GetTavoPicture();
    static Tavo_Factory_Mode* GetTavoFactoryMode();
    static Tavo_System_Database* GetTavoSystemDatabase();
    static Tavo_Network_Control* GetTavoNetwork();
};

// The root control object.
class TAVO_HOST_API Tavo_Control : public Tavo_Control_common {
public:
    static Tavo_Control* GetInstance();

    HXL_INPUT_SOURCE_TYPE GetCurrentInputSource();
    // HXL_INPUT_SOURCE_NUM entries, indexed by input-source value.
    ST_INPUT_SOURCE_INFO* GetInputSourceTable();
    unsigned char SetInputSource(HXL_INPUT_SOURCE_TYPE source, unsigned char param1, unsigned char param2,
                                 unsigned char param3, unsigned char param4, unsigned char param5);
};
