# Files of src/settings/
