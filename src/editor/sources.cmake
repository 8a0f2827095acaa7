# Files of src/editor/
