// ColumnDescriptor.h - one column of a result that the driver builds itself
// (the type list, catalog results): its name and the server type name that
// describes it ("VK_TEXT", "VK_WORD", "VK_LONG"...), both zero-terminated
// UTF-8 texts.
#pragma once

struct ColumnDescriptor {
    const char* fName;
    const char* fTypeName;
};
