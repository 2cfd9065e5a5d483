#pragma once
// A manager: never on the interface's reach.
