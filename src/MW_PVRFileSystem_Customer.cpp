#include "MW_PVRFileSystem_Customer.h"

// The customer's virtual table, emitted here, refers to the base's two inline
// operations (IsMetadataSortAscending, SkipTableClear); they are built into this
// library from the host's header.
MW_PVRFileSystem_Customer::MW_PVRFileSystem_Customer() = default;
MW_PVRFileSystem_Customer::~MW_PVRFileSystem_Customer() = default;
