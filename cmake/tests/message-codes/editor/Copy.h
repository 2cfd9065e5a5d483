#pragma once
// A second definition of the same code, under another name, too long for one line.
static constexpr uint32_t kCmdCopyUnderANameSoLongThatItsDefinitionTakesTwoLinesOfTheFile =
    FourCC("Dupl");
static constexpr uint32_t kCmdOwn = FourCC("Own ");
