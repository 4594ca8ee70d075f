#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HxlTypes.h"
#include "host/TavoHostExport.h"
#include "host/Tavo_Picture.h"

// One picture mode inside the picture-mode record (40 bytes).
struct ST_PICTURE_MODE_ITEM {
    std::uint8_t u8Backlight;
    std::uint8_t u8Reserved[7];
    std::uint32_t eColorTemp;  // Tavo_Picture::COLOR_TEMPERATURE
    std::uint8_t u8Reserved2[28];
};

// Picture-mode record of one input source.
struct ST_PICTURE_MODE_SETTING {
    std::uint32_t u32Reserved;
    std::uint32_t u32CurrentMode;  // 0..9
    ST_PICTURE_MODE_ITEM astMode[10];
};

static_assert(sizeof(ST_PICTURE_MODE_ITEM) == 40);
static_assert(offsetof(ST_PICTURE_MODE_SETTING, u32CurrentMode) == 4);
static_assert(offsetof(ST_PICTURE_MODE_SETTING, astMode) + offsetof(ST_PICTURE_MODE_ITEM, u8Backlight) == 8);
static_assert(offsetof(ST_PICTURE_MODE_SETTING, astMode) + offsetof(ST_PICTURE_MODE_ITEM, eColorTemp) == 16);
static_assert(offsetof(ST_PICTURE_MODE_SETTING, astMode) + 9 * sizeof(ST_PICTURE_MODE_ITEM) +
                  offsetof(ST_PICTURE_MODE_ITEM, eColorTemp) ==
              16 + 40 * 9);

// The host's system database.
class TAVO_HOST_API Tavo_System_Database {
public:
    Tavo_System_Database();
    virtual ~Tavo_System_Database();

    // Picture-mode record of a source; Get reads it, Read/Write read and store it for update.
    unsigned char GetPictureModeRecord(ST_PICTURE_MODE_SETTING* record, HXL_INPUT_SOURCE_TYPE* source);
    unsigned char ReadPictureModeRecord(ST_PICTURE_MODE_SETTING* record, HXL_INPUT_SOURCE_TYPE* source);
    unsigned char WritePictureModeRecord(ST_PICTURE_MODE_SETTING* record, HXL_INPUT_SOURCE_TYPE* source);
    // The six white-balance words of a colour temperature for a source.
    unsigned char GetColorTempExRecord(HXL_PQL_COLOR_TEMPEX_DATA* record,
                                       Tavo_Picture::COLOR_TEMPERATURE* colorTemp,
                                       HXL_INPUT_SOURCE_TYPE source);
};

// The system database as the DVB customer build of the host creates it.
class TAVO_HOST_API Tavo_System_Database_DVB_Customer : public Tavo_System_Database {
public:
    Tavo_System_Database_DVB_Customer();
    ~Tavo_System_Database_DVB_Customer() override;

    unsigned char CustomerDatabaseAction();
};
