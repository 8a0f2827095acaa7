# Files of src/dial/
