// A file outside the layer folders: its layer cannot be told.
#pragma once
