/*
 * Collects the host services that a command names, all or nothing, and looks up a record's current
 * mode with its index checked first.
 */
#include "PictureServices.h"

#include <iterator>

std::optional<PictureServices> PictureServices::fetch(Needs needs) {
    PictureServices services;
    if (needs.control) services.control = Tavo_Control::GetInstance();
    if (needs.database) services.database = Tavo_Control::GetTavoSystemDatabase();
    if (needs.factoryMode) services.factoryMode = Tavo_Control::GetTavoFactoryMode();
    if (needs.picture) services.picture = Tavo_Control::GetTavoPicture();
    // A service that was not asked for passes this test, so only a missing one that is needed
    // refuses the command.
    const bool complete = (!needs.control || services.control != nullptr) &&
                          (!needs.database || services.database != nullptr) &&
                          (!needs.factoryMode || services.factoryMode != nullptr) &&
                          (!needs.picture || services.picture != nullptr);
    if (!complete) return std::nullopt;
    return services;
}

// The result points into the caller's record: writing through it changes that record, and it must
// not outlive it.
ST_PICTURE_MODE_ITEM* currentPictureMode(ST_PICTURE_MODE_SETTING& record) {
    // Index 9 is the last one accepted; 10 and above give null.
    if (record.u32CurrentMode >= std::size(record.astMode)) return nullptr;
    return &record.astMode[record.u32CurrentMode];
}
